// The HTTP side of a request record: what the request reader fills from the bytes of one
// request, and what the response writer sends back.
//
// The fields live in WBSORequest (connection.h) as its member Http. Every pointer below is pool
// memory of the request's group and is released with it; nothing here has a destructor. Owned by
// the request's connection thread; no other thread touches them.
#pragma once

#include <cstdint>

namespace wscore {

struct IsapiECB;

// Method codes, shared by the reader, the writer and request processing.
enum HttpMethod : uint32_t {
  METHOD_NONE = 0,  // not recognised
  METHOD_GET = 1,
  METHOD_POST = 2,
  METHOD_HEAD = 3,
  METHOD_PUT = 4,
  METHOD_OPTIONS = 5,
  METHOD_MGET = 6,
  METHOD_MPOST = 7,
};

// Transfer modes of a response body.
enum HttpTransferMode : uint32_t { TRANSFER_NONE = 0, TRANSFER_TEXT = 1, TRANSFER_BINARY = 2 };

// HttpRequestFields::PeerVersion: the request carried File-Redirect.
inline constexpr uint32_t FILE_REDIRECT_BIT = 0x80000000u;

// Request results that the reader sets itself.
inline constexpr uint32_t RESULT_TOO_LONG = 1016;

// Why the reader refused a request (HttpRequestFields::Refusal).
enum HttpRefusal : uint32_t {
  REFUSE_NONE = 0,
  REFUSE_MALFORMED = 1,  // a control character, a bare CR or a NUL in the head; a bad or a
                         // second different length; a length with a transfer coding; a folded
                         // line; a target that is not a path
  REFUSE_TOO_LONG = 2,   // a line, the head, its number of lines or a posted body beyond its limit
  REFUSE_TIMEOUT = 3,    // the head or the body did not arrive in time
};

// One row of the server-variable table: a fixed name and a pooled value (null = unset).
struct ServerVariable {
  const char *Name;
  char *Value;
};
inline constexpr int SERVER_VARIABLE_COUNT = 24;

// A header line as received, or an extra response header: name before the first ':', value
// after it (leading blanks kept for received lines).
struct HttpHeader {
  HttpHeader *next;
  char *Name;
  char *Value;
};

// A temporary file to delete when the request ends.
struct HttpTempFile {
  HttpTempFile *next;
  char *Path;
};

inline constexpr int FORWARDED_NAME_MAX = 32;
inline constexpr int RESPONSE_FILE_MAX = 260;
inline constexpr int LANGUAGE_CODE_SIZE = 4;

struct HttpRequestFields {
  // Reader.
  uint32_t Position;  // parse position in the receive buffer
  uint32_t Method;    // HttpMethod
  char *RequestLine;
  char *ScriptName;
  uint32_t MajorVersion;
  uint32_t MinorVersion;
  char *ContentType;
  int32_t ContentLength;
  char *Body;  // for GET and M-GET the query; for a post the start of the body file
  uint32_t BodyLength;
  char *PostQuery;
  uint32_t PeerVersion;  // bit 31: File-Redirect; low bits OR-ed from the peer's server version
  char *IfModifiedSince;
  char *Cookie;
  char *Credentials;  // "user:password" of a Basic Authorization; never traced
  char ForwardedUser[FORWARDED_NAME_MAX + 1];
  char ForwardedAccount[FORWARDED_NAME_MAX + 1];
  ServerVariable *Variables;  // the request's copy, SERVER_VARIABLE_COUNT rows and a null row
  // Length and room of each row's value, so that appending a line costs its own length.
  uint32_t VariableLength[SERVER_VARIABLE_COUNT];
  uint32_t VariableRoom[SERVER_VARIABLE_COUNT];
  HttpHeader *Headers;
  HttpHeader **HeaderTail;  // where the next header is linked; null = at Headers
  char Language[LANGUAGE_CODE_SIZE];
  int32_t LastError;
  char *TransferBuffer;
  uint32_t TransferSize;
  uint32_t BodyReceived;
  uint32_t BodyReadBack;
  uint32_t Refusal;         // HttpRefusal
  uint32_t HeadBytes;       // bytes of the head taken so far, for its limit
  uint32_t LineNul;         // the last line read was ended by a NUL byte
  uint32_t HeaderLines;     // header lines read after the request line
  uint32_t LengthSeen;      // a Content-length header came; its value is ContentLength
  uint32_t CodingSeen;      // a Transfer-Encoding header came
  int64_t Deadline;         // monotonic ms by which the current receive must complete; 0 = none
  uint32_t ProcessingDone;  // set once the request reached request processing

  // Writer.
  int32_t Status;
  char ResponseFile[RESPONSE_FILE_MAX + 1];
  int64_t FileOffset;
  int32_t ResponseLength;  // the Content-length to write, 0 for none
  char *ResponseType;
  uint32_t TransferMode;  // HttpTransferMode
  char *ResponseBuffer;
  char *ResponseText;
  char *LastModified;
  // The response file was written for this request (a rendered page): its date is that of the
  // writing, which the page it replaced may share, so it is never answered 304.
  uint32_t FreshResponseFile;
  char *SetCookie;
  HttpHeader *ResponseHeaders;
  void *UserTags;
  uint32_t FormLock;  // critical section 8 is held until the request ends
  HttpTempFile *TempFiles;
  // Where the login page sends the browser next, set by the working-set forms (pooled; null:
  // the request URL and its query).
  char *RedirectUrl;
  char *RedirectQuery;

  // Filled by request processing and the session layer; read by the access log and the
  // version and language rules. Null texts are written as "".
  const char *ExtensionName;
  uint32_t ExtensionFlags;
  const char *SessionUser;
  const char *SessionGroup;
  const char *AccessGroup;

  // Request processing: the control block, the extension that serves the request (a
  // wssvc::WBSOIsapiReference), the URL below it as mapped, the request's authentication (a
  // wssvc::UserTokenRequest), the tags added by server-support code 2016 (rendered by every
  // form of the request) and the render that code 2008 asks (a wssvc::FormRequest, while one
  // runs).
  IsapiECB *Ecb;
  void *Extension;
  char *MappedUrl;
  void *UserToken;
  HttpHeader *FormTags;
  void *RenderForm;
  uint32_t OptionsAnswered;  // an extension streamed its own reply to OPTIONS
};

// Extension flags that the reader and the writer look at.
inline constexpr uint32_t EXTENSION_ALWAYS_ENG = 0x10;
inline constexpr uint32_t EXTENSION_EXTENDED_METHODS = 0x20;
inline constexpr uint32_t EXTENSION_OPTIONS_STAR = 0x40;

}  // namespace wscore
