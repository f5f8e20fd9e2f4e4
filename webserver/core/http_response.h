// The response writer: status line, header block, body from memory or from a file, files
// served as they are, the default response page and templates sent as forms.
//
// Every writer checks the socket first: after a failed send it is -1 and nothing more leaves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wscore {

struct WBSORequest;

inline constexpr size_t DEFAULT_PAGE_LENGTH = 1681;
// The default response page (a template), DEFAULT_PAGE_LENGTH characters.
const char *DefaultResponsePage();
// Stores the response text the page shows when text is given; returns the page.
const char *GetDefaultResponseForm(WBSORequest *request, const char *text);

// The status line "HTTP/1.<minor> <code> <reason>" after the access-log line; for a code other
// than 200 and 304 the default page becomes the body. 1 when the line was sent.
int SendHttpStatus(WBSORequest *request, int code);
// Status line and header block of the request's status; nothing at all unless the socket is
// open and the request named HTTP/1.x. 1 when every line was sent.
int SendHttpHeaders(WBSORequest *request);
// The body: the text buffer, else the response file from its offset. 1 when sent or when the
// method or status has no body; 0 after a failure.
int SendHttpContent(WBSORequest *request);
// Headers, then the body when they went out.
int SendDefaultResponse(WBSORequest *request);
// A text body that is a template is written to a form file, rendered, and the rendered file
// becomes the response file.
void SendHttpForm(WBSORequest *request);
// Prepares the response file: type, mode, modification date, length; 404 and 304.
void ProcessHttpFile(WBSORequest *request);

// The minor version of the request's status lines: the request's own for extensions that take
// the extended methods or OPTIONS *, else 0.
int StatusMinorVersion(const WBSORequest *request);
// Appends the "Date:" and "Server:" lines; false when one could not be made.
bool AppendDateAndServer(int socket, std::string *out);

// Puts path on the request's list of files deleted when the request ends.
void AddRequestTempFile(WBSORequest *request, const char *path);
// Deletes the files of that list.
void DeleteRequestTempFiles(WBSORequest *request);
// Leaves critical section 8 when the request holds it.
void LeaveFormSection(WBSORequest *request);
// Both of these.
void ReleaseResponseResources(WBSORequest *request);

}  // namespace wscore
