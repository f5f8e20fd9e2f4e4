// The web server's own HTTP/1.0 client: one HttpClient record per outgoing request, in a pool
// group of its own in the server's root. Every step of an exchange reports a numbered progress
// state to the caller's callback, which may change headers, add bytes or stop the caching of
// the body; the body goes to a temporary file of the server's cache directory. The whole
// exchange runs in the calling thread, with connect and read deadlines, so that a silent server
// never holds the caller for good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "webserver/core/http_request.h"

namespace wscore {
struct WBSOServer;
}

namespace wssvc {

struct HttpClient;

// Progress states, in the order of an exchange.
enum HttpClientState : int32_t {
  CLIENT_ALLOCATED = 0,        // before connecting: the proxy and the jar may be turned off
  CLIENT_REQUEST_LINE = 1,     // request line sent
  CLIENT_HEADERS_SENT = 2,     // before the empty line: extra header lines may be sent
  CLIENT_REQUEST_DONE = 3,     // request complete
  CLIENT_STATUS = 4,           // status line parsed
  CLIENT_HEADER = 5,           // one response header parsed
  CLIENT_CACHE_OPENING = 6,    // return 0 to keep the body out of a file
  CLIENT_CACHE_FAILED = 7,     // the cache file could not be opened
  CLIENT_CACHE_OPENED = 8,     // return 0 to stop caching
  CLIENT_CACHE_ERROR = 9,      // no memory, or a cache write failed
  CLIENT_BODY_BYTES = 10,      // body bytes arriving; return 0 to stop
  CLIENT_BODY_DONE = 11,       // body complete, cache file closed
  CLIENT_RECEIVE_ENDED = 12,   // receive failed, or the peer closed the connection
  CLIENT_RESPONSE_DONE = 13,   // response complete
  CLIENT_LAST_CALL = 14,       // non-zero deletes the cache file, 0 keeps it
  CLIENT_SENDING_HEADER = 16,  // about to send one request header
  CLIENT_BODY_START = 17,      // before the body
  CLIENT_BODY_SENT = 18,       // after the body
  CLIENT_CONNECTED = 19,
};

// Returns non-zero to go on.
using HttpClientCallback = int (*)(HttpClient *client);

// Flags.
inline constexpr uint32_t CLIENT_NO_COOKIE = 0x1;  // no jar: "Veltra-WBEM-Flags: NoCookie"

inline constexpr uint32_t CLIENT_CACHE_BUFFER_SIZE = 4096;
inline constexpr int32_t CLIENT_LENGTH_UNKNOWN = -1;
// The result of a request whose login redirect still stands.
inline constexpr int CLIENT_LOGIN_REDIRECT = 450;

// One outgoing request. Every pointer is pool memory of the client's group, released with it.
struct HttpClient {
  uint32_t Size;  // sizeof(HttpClient)
  uint32_t PoolGroup;
  int32_t Socket;      // -1 when closed
  int32_t SocketCopy;  // for trace lines after the close
  int32_t Error;       // filtered error number of socket, connect or receive failures
  uint32_t Flags;
  char *FullUrl;
  uint32_t TargetIp;  // network order
  uint16_t TargetPort;
  char *Buffer;  // receive buffer, as the request reader's
  uint32_t Capacity, Received, Position;
  char *Method, *Path, *Protocol;
  wscore::HttpHeader *RequestHeaders;
  wscore::HttpHeader *CurrentHeader;  // the header being sent or parsed
  char *StatusLine;
  char *LastHeader;
  int32_t Status;
  int32_t State;
  wscore::HttpHeader *ResponseHeaders;
  int32_t ContentLength;  // CLIENT_LENGTH_UNKNOWN without a Content-length header
  char *Location;
  char *CacheFileName;
  int32_t CacheFile;
  int32_t CacheError;
  char *CacheBuffer;
  uint32_t CacheBufferSize;
  uint32_t BodyReceived;
  uint32_t LastCount;
  void *UserObject;
  char *ClientProxy;  // copy of the server's ClientProxy setting; null when none
  HttpClientCallback Callback;
  wscore::WBSOServer *Server;
};

// Exported operations (the API version table lists them).
int WBSOClientGetUrl(wscore::WBSOServer *server, const char *url, HttpClientCallback callback,
                     void *user_object);
int WBSOClientPostUrl(wscore::WBSOServer *server, const char *url, const char *content_type,
                      const char *body_file, HttpClientCallback callback, void *user_object);
int WBSOClientPostUrlEx(wscore::WBSOServer *server, const char *url, const char *content_type,
                        const char *body_file, const void *body, uint32_t length,
                        HttpClientCallback callback, void *user_object);
int32_t WBSOClientState(const HttpClient *client);
int32_t WBSOClientStatus(const HttpClient *client);
int32_t WBSOClientError(const HttpClient *client);
const char *WBSOClientHeader(const HttpClient *client);
const char *WBSOClientCacheFileName(const HttpClient *client);
int32_t WBSOClientContentLength(const HttpClient *client);
uint32_t WBSOClientCacheLength(const HttpClient *client);
// The header being sent or parsed: 1 with its name and value, else 0.
int WBSOClientWhichHeader(const HttpClient *client, const char **name, const char **value);
// Replaces the value of the header being sent; 0 for a null value or no such header.
int WBSOClientUpdateHeader(HttpClient *client, const char *value);
// Raw send on the client's socket; 0, or the error after which the socket was closed.
int WBSOClientSendBytes(HttpClient *client, const void *bytes, size_t count, size_t *sent);
const char *WBSOClientCacheBuffer(const HttpClient *client, uint32_t *length);
void *WBSOClientGetUserObject(const HttpClient *client);
void WBSOClientDisableProxy(HttpClient *client);
void WBSOClientDisableCookie(HttpClient *client);

// Internal operations.

// The request of the exported operations: 0, or CLIENT_LOGIN_REDIRECT after a login redirect
// of a server process of this host.
int ClientUrlRequest(wscore::WBSOServer *server, const char *method, const char *url,
                     const char *content_type, const char *body_file, const void *body,
                     uint32_t length, HttpClientCallback callback, void *user_object);
// A new client in a new group of the server's root.
HttpClient *AllocateHttpClient(wscore::WBSOServer *server);
// Connects client (allocated when null) to address (network order; 0 = the server's own) and
// port (0 = the port the server listens on). A target that is this server itself is refused
// unless allow_self. Null, with the client freed, on a refusal or failure; *error (may be
// null) then gets the error word.
HttpClient *VltWbsoClientConnect(wscore::WBSOServer *server, HttpClient *client, uint32_t address,
                                 uint16_t port, bool allow_self, int32_t *error = nullptr);
// Sets method, path and protocol (null: "HTTP/1.0"); with both method and path the header
// "Accept: */*" is added.
void StartHttpClient(HttpClient *client, const char *method, const char *path,
                     const char *protocol);
// Adds a request header, joining the value to an existing header of the same name (", " or
// the separator given).
void VltWbsoClientAddHeader(HttpClient *client, const char *name, const char *value,
                            const char *separator = nullptr);
// Sends the request (the body from a buffer, or else from a file) and reads the whole response.
void VltWbsoClientSendRequest(HttpClient *client, const void *body, uint32_t length,
                              const char *body_file);
// Parses the status line into the client; its status (500 for a line that is not HTTP).
int32_t ParseHttpStatus(const char *line, uint32_t length, HttpClient *client);
// Parses one response header line into the client.
void ParseHttpResponseHeader(const char *line, uint32_t length, HttpClient *client);
// Reports a state to the callback; its answer (1 without a callback).
int ReportClientState(HttpClient *client, int32_t state);
// A pooled copy of text in the client's group.
char *DuplicateClientText(HttpClient *client, const char *text);
// The stored password hash of the user named name exactly; false when there is no such user.
// Takes critical section 6.
bool StoredPasswordHash(wscore::WBSOServer *server, const char *name, std::string *hash);
// Closes the socket and clears the client's pool group.
void VltWbsoClientFreeResources(HttpClient *client);

// URLs. "http://" host [":" port] path; host and path point into url.
bool SplitHttpUrl(const char *url, const char **host, size_t *host_length, const char **path,
                  size_t *path_length);
// Address (network order; names looked up, first address), port (default_port when none) and
// path ("/" when none, else pointing into url). False for a URL that is not "http://" or an
// unknown host.
bool ParseHttpUrl(const char *url, uint16_t default_port, uint32_t *address, uint16_t *port,
                  const char **path);
// True for 127.0.0.1 and the addresses of the server itself.
bool IsLocalTarget(const wscore::WBSOServer *server, uint32_t address);

}  // namespace wssvc
