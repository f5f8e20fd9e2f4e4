// The request reader's parsing of one request head into the request record: the request line,
// the header lines, the server variables and the language of the request.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wscore {

struct WBSORequest;

// Names of the 24 server variables, in table order.
extern const char *const SERVER_VARIABLE_NAMES[];

// Gives the request its own copy of the server-variable table, every value unset.
void CopyServerVariables(WBSORequest *request);

// The request line: method, URL, query, script name, PATH_INFO and version. A line that begins
// with no known method leaves the method code 0.
void ParseHttpMethod(char *line, size_t length, WBSORequest *request);
// One header line: ALL_HTTP, the header table and the known headers. A header that cannot be
// accepted (a bad or too large Content-length) sets the request's refusal.
void ParseHttpHeader(char *line, size_t length, WBSORequest *request);

// Stores prefix + text in the first variable whose name begins with name (case ignored): in
// replace mode as its new value, otherwise appended after an LF. With the prefix "HTTP_" the
// header name of text is written upper-case with '_' for '-'. Non-zero when stored or when no
// variable matches; 0 when a replace found the same value.
int VltWbsoPutServerVariable(WBSORequest *request, const char *name, const char *prefix,
                             const char *text, int replace);
// The value of the first variable whose name begins with name (case ignored); "" when unset.
const char *LookupServerVariable(WBSORequest *request, const char *name);

// Chooses the request's language from its Accept-Language and the server's default; the
// extension's flags (EXTENSION_ALWAYS_ENG) are taken when has_extension is set.
void GetRequestLanguage(WBSORequest *request, int has_extension, uint32_t extension_flags);

// The first occurrence of text in the request's HTTP_COOKIE, case ignored; null when none.
const char *FindRequestCookie(const char *text, WBSORequest *request);

// 1 when the request line named HTTP/1.x.
inline bool IsHttp1(uint32_t major) { return major == 1; }

}  // namespace wscore
