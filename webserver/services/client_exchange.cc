// One exchange of the client: the request line, headers and body it sends, then the status
// line, the headers and the body of the response, which goes to the cache file.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/fd.h"
#include "webserver/core/http_limits.h"
#include "webserver/core/http_receive.h"
#include "webserver/core/http_send.h"
#include "webserver/core/ospath.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/core/socket.h"
#include "webserver/services/client.h"
#include "webserver/services/client_lists.h"
#include "webserver/services/cookiejar.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "client";
constexpr size_t FILE_PIECE = 4096;

// Either character counts, since many readers take a lone CR or a lone LF as the end of a header
// line.
bool has_line_break(const char *text) { return strpbrk(text, "\r\n") != nullptr; }

// Case is ignored, as HTTP header names require. The callers pass the name with its ':' so that a
// longer name with the same beginning does not match.
bool starts_with(const char *line, const char *prefix) {
  return wscore::OSStrnicmp(line, prefix, static_cast<int>(strlen(prefix))) == 0;
}

const char *skip_blanks(const char *p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

// Sends a body file in pieces; false after a failure.
bool send_file(HttpClient *client, const char *path) {
  rt::Fd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  char piece[FILE_PIECE];
  size_t total = 0;
  for (;;) {
    // A read interrupted by a signal has moved no bytes, so the loop asks for the same piece
    // again.
    ssize_t n = read(fd.get(), piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    SERVER_TRACE(wscore::DEBUG_CLIENT, "VltWbsoClientSendRequest[%d]: %d bytes, file\n",
                 client->SocketCopy, static_cast<int>(n));
    if (wscore::VltWbsoSendHttp(&client->Socket, piece, static_cast<size_t>(n), nullptr) != 0)
      return false;
    total += static_cast<size_t>(n);
  }
  SERVER_TRACE(wscore::DEBUG_CLIENT, "VltWbsoClientSendRequest[%d]: %d total bytes, file\n",
               client->SocketCopy, static_cast<int>(total));
  return true;
}

// Ends the response side after a receive failure or the peer's close.
void receive_ended(HttpClient *client, int error) {
  // An error of zero stands for the peer's plain close, and a reset is treated the same way:
  // neither changes Error. The socket is closed before the report, so the callback sees a
  // connection that has already ended.
  if (error && error != ECONNRESET) client->Error = error;
  wscore::CloseHTTP(&client->Socket);
  ReportClientState(client, CLIENT_RECEIVE_ENDED);
}

// Writes one piece of the body to the cache file through the cache buffer; false to stop.
bool cache_piece(HttpClient *client, int fd, const char *bytes, uint32_t n) {
  // The caller must keep n within CLIENT_CACHE_BUFFER_SIZE, because nothing is checked here; both
  // loops in CacheHttpClientContent cap their pieces at that size.
  memcpy(client->CacheBuffer, bytes, n);
  client->LastCount = n;
  // A negative descriptor means that no file is being written. The bytes are still counted and
  // reported, so the callback can consume the body without a cache file.
  if (fd >= 0 && !rt::write_all(fd, client->CacheBuffer, n)) {
    client->CacheError = errno;
    client->Error = errno;
    ReportClientState(client, CLIENT_CACHE_ERROR);
    return false;
  }
  // The count moves before the report, so the callback sees a total that includes this piece. A
  // return of 0 from it stops the transfer.
  client->BodyReceived += n;
  return ReportClientState(client, CLIENT_BODY_BYTES) != 0;
}

// A negative length is an unknown one, and then the body is never complete here: only the peer's
// close, an error or the callback ends it. A length of 0 is complete at once, so nothing is
// received.
bool body_complete(const HttpClient *client) {
  return client->ContentLength >= 0 &&
         client->BodyReceived >= static_cast<uint32_t>(client->ContentLength);
}

// The room left for the body: at most the buffer, never beyond a known length.
uint32_t body_room(const HttpClient *client, uint32_t want) {
  // Call this only while body_complete is false, or the subtraction below could wrap. With a
  // length of 10000, 9000 bytes received and a want of 4096, it returns 1000.
  if (client->ContentLength < 0) return want;
  uint32_t left = static_cast<uint32_t>(client->ContentLength) - client->BodyReceived;
  return left < want ? left : want;
}

// Runs after read_head. It opens the cache file if the callback agrees, drains the bytes that came
// in with the headers, then receives until the length is reached, the peer closes or cache_piece
// says stop. A missing file does not stop the reading.
void CacheHttpClientContent(HttpClient *client) {
  wscore::WBSOServer *server = client->Server;
  rt::Fd file;
  if (ReportClientState(client, CLIENT_CACHE_OPENING) != 0) {
    // The body may carry another server's cookies or pages for one user: only we read it.
    file.reset(
        open(client->CacheFileName, O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0600));
    // O_EXCL makes the open fail when the name already exists, so an older file is not
    // overwritten; the callback gets the errno through CacheError.
    if (file.get() < 0) {
      client->CacheError = errno;
      ReportClientState(client, CLIENT_CACHE_FAILED);
    } else if (ReportClientState(client, CLIENT_CACHE_OPENED) == 0) {
      // The callback refused the opened file. It is closed here, and the body is then only counted
      // and reported.
      file.reset();
    }
  }
  client->CacheFile = -1;
  client->CacheBufferSize = CLIENT_CACHE_BUFFER_SIZE;
  client->CacheBuffer = static_cast<char *>(wscore::VltWbsoCallocMemory(
      &server->PoolRoot, &client->PoolGroup, 1, CLIENT_CACHE_BUFFER_SIZE, TAG, __LINE__));
  bool go_on = true;
  // What arrived behind the headers first.
  while (go_on && client->Position < client->Received && !body_complete(client)) {
    // Position to Received is the part of the buffer that read_head has not consumed. These bytes
    // left the socket already and would be lost if receiving started straight away.
    uint32_t n = body_room(client, client->Received - client->Position);
    if (n > CLIENT_CACHE_BUFFER_SIZE) n = CLIENT_CACHE_BUFFER_SIZE;
    go_on = cache_piece(client, file.get(), client->Buffer + client->Position, n);
    client->Position += n;
  }
  while (go_on && !body_complete(client) && client->Socket >= 0) {
    uint32_t room = body_room(client, CLIENT_CACHE_BUFFER_SIZE);
    ssize_t n;
    do {
      n = recv(client->Socket, client->Buffer, room, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      // With an unknown length the peer's close is the normal end of the body, so it is passed on
      // as 0 and not as an error.
      receive_ended(client, n == 0 ? 0 : errno);
      break;
    }
    go_on = cache_piece(client, file.get(), client->Buffer, static_cast<uint32_t>(n));
  }
  // The file is closed before CLIENT_BODY_DONE, so this function no longer holds it open when the
  // callback hears that the body is done.
  file.reset();
  ReportClientState(client, CLIENT_BODY_DONE);
  wscore::CloseHTTP(&client->Socket);
}

// Reads the status line and the headers; false when the response ended before the empty line.
bool read_head(HttpClient *client) {
  // Takes one line at a time from GetHttpElement, the first as the status line and the others as
  // headers, until an empty line. Buffer, Received and Position stay in the client, which is how
  // CacheHttpClientContent finds the body bytes read too far.
  wscore::WBSOServer *server = client->Server;
  const wscore::HttpLimits &limits = wscore::http_limits();
  uint32_t head_bytes = 0, lines = 0;
  bool first = true;
  for (;;) {
    char *line = nullptr;
    uint32_t length = 0;
    int e = wscore::GetHttpElement(nullptr, &client->Socket, &server->PoolRoot, &client->PoolGroup,
                                   &client->Buffer, &client->Capacity, &client->Received,
                                   &client->Position, &line, &length, 0);
    // The byte total and the line count are both limited, so a peer that keeps sending headers
    // cannot hold the loop forever. Going over either limit ends the response with EMSGSIZE.
    head_bytes += length;
    if (e || head_bytes > limits.max_head || ++lines > limits.max_header_lines + 1) {
      // Without a status line nothing has set a status for this response, so it counts as 500.
      // After the first line the parsed status stays.
      if (first) client->Status = 500;
      receive_ended(client, e ? e : EMSGSIZE);
      return false;
    }
    if (first) {
      ParseHttpStatus(line, length, client);
      first = false;
      continue;
    }
    if (line[0] == '\0') return true;
    ParseHttpResponseHeader(line, length, client);
  }
}

}  // namespace

// Copies the request line's parts into the client's pool group, so the caller's strings need not
// outlive the call. Run it before VltWbsoClientSendRequest, which builds the request line from
// these copies.
void StartHttpClient(HttpClient *client, const char *method, const char *path,
                     const char *protocol) {
  wscore::WBSOServer *server = client->Server;
  uint32_t *root = &server->PoolRoot;
  client->Method = wscore::DuplicatePoolString(root, &client->PoolGroup, method, TAG, __LINE__);
  client->Path = wscore::DuplicatePoolString(root, &client->PoolGroup, path, TAG, __LINE__);
  client->Protocol = wscore::DuplicatePoolString(root, &client->PoolGroup,
                                                 protocol ? protocol : "HTTP/1.0", TAG, __LINE__);
  if (method && path) {
    VltWbsoClientAddHeader(client, "Accept", "*/*");
    wscore::VltWbsoNamePool(server->PoolRoot, client->PoolGroup, client->Method, TAG, __LINE__);
    wscore::VltWbsoNamePool(server->PoolRoot, client->PoolGroup, client->Path, TAG, __LINE__);
  }
}

int WBSOClientSendBytes(HttpClient *client, const void *bytes, size_t count, size_t *sent) {
  return wscore::VltWbsoSendHttp(&client->Socket, bytes, count, sent);
}

// Sends the request, then reads the whole response before it returns. The callback hears of each
// stage through ReportClientState and may act in between. A failed send returns early, after
// CLIENT_REQUEST_DONE and CLIENT_RECEIVE_ENDED, and then neither CLIENT_RESPONSE_DONE nor
// CLIENT_LAST_CALL is reported.
void VltWbsoClientSendRequest(HttpClient *client, const void *body, uint32_t length,
                              const char *body_file) {
  std::string head;
  if (client->Method && client->Path) {
    head = std::string(client->Method) + " " + client->Path + " " + client->Protocol;
    SERVER_TRACE(wscore::DEBUG_BASIC, "VltWbsoClientSendRequest[%d]: '%s %s %s'\n",
                 client->SocketCopy, client->Method, client->Path, client->Protocol);
  } else {
    head = client->Protocol;
    SERVER_TRACE(wscore::DEBUG_BASIC, "VltWbsoClientSendRequest[%d]: '%s'\n", client->SocketCopy,
                 client->Protocol);
  }
  head += "\r\n";
  ReportClientState(client, CLIENT_REQUEST_LINE);
  for (wscore::HttpHeader *h = client->RequestHeaders; h; h = h->next) {
    if (!h->Name || !h->Value) continue;
    // The callback finds the entry through CurrentHeader. The line break test comes after this
    // report, so it also covers whatever the callback did to the entry.
    client->CurrentHeader = h;
    ReportClientState(client, CLIENT_SENDING_HEADER);
    // A value that would end the line early would smuggle a header of its own.
    if (has_line_break(h->Name) || has_line_break(h->Value)) continue;
    head += std::string(h->Name) + ": " + h->Value + "\r\n";
  }
  client->CurrentHeader = nullptr;
  // The headers go out without the empty line that ends them. That leaves a gap at
  // CLIENT_HEADERS_SENT in which the callback can send more header lines with WBSOClientSendBytes,
  // as LoginResponseProgress does.
  bool ok = wscore::VltWbsoSendHttp(&client->Socket, head.data(), head.size(), nullptr) == 0;
  if (ok) ReportClientState(client, CLIENT_HEADERS_SENT);
  ok = ok && wscore::VltWbsoSendHttp(&client->Socket, "\r\n", 2, nullptr) == 0;
  // Bytes in memory win over a file when both are given. The Content-Length header is the caller's
  // job; nothing here adds one.
  bool has_body = (body && length) || body_file;
  if (ok && has_body) {
    ReportClientState(client, CLIENT_BODY_START);
    if (body && length)
      ok = wscore::VltWbsoSendHttp(&client->Socket, body, length, nullptr) == 0;
    else
      ok = send_file(client, body_file);
    ReportClientState(client, CLIENT_BODY_SENT);
  }
  ReportClientState(client, CLIENT_REQUEST_DONE);
  if (!ok) {
    receive_ended(client, errno);
    return;
  }
  SERVER_TRACE(wscore::DEBUG_HTTP | wscore::DEBUG_HTTPSUMMARY,
               "VltWbsoParseHttpClient[%d]: begin %s", client->SocketCopy,
               wscore::ctime_now().c_str());
  if (read_head(client)) CacheHttpClientContent(client);
  SERVER_TRACE(wscore::DEBUG_HTTP | wscore::DEBUG_HTTPSUMMARY,
               "VltWbsoParseHttpClient[%d]: done %s", client->SocketCopy,
               wscore::ctime_now().c_str());
  ReportClientState(client, CLIENT_RESPONSE_DONE);
  // The callback decides about the cache file at this last report: 0 keeps it, any other value
  // removes it.
  if (ReportClientState(client, CLIENT_LAST_CALL) != 0 && client->CacheFileName)
    unlink(client->CacheFileName);
  wscore::CloseHTTP(&client->Socket);
}

int32_t ParseHttpStatus(const char *line, uint32_t length, HttpClient *client) {
  (void)length;
  wscore::WBSOServer *server = client->Server;
  client->StatusLine =
      wscore::DuplicatePoolString(&server->PoolRoot, &client->PoolGroup, line, TAG, __LINE__);
  SERVER_TRACE(wscore::DEBUG_CLIENT, "ParseHttpStatus[%d]: '%s'\n", client->SocketCopy, line);
  // 500 stands until a valid code has been read, so a malformed line is handled like a server
  // error.
  client->Status = 500;
  if (strncmp(line, "HTTP", 4) == 0) {
    // For "HTTP/1.1 302 Found" the first blank follows the version and strtol stops behind 302. A
    // code outside 100 to 999, or no digits at all, leaves the 500.
    const char *blank = strchr(line, ' ');
    if (blank) {
      const char *digits = skip_blanks(blank);
      char *end = nullptr;
      long code = strtol(digits, &end, 10);
      if (end != digits && code >= 100 && code <= 999) client->Status = static_cast<int32_t>(code);
    }
  }
  ReportClientState(client, CLIENT_STATUS);
  return client->Status;
}

void ParseHttpResponseHeader(const char *line, uint32_t length, HttpClient *client) {
  (void)length;
  wscore::WBSOServer *server = client->Server;
  // Recognised before the trace, so that a cookie line is logged by its name alone.
  bool cookie = starts_with(line, "Set-Cookie:");
  SERVER_TRACE(wscore::DEBUG_CLIENT, "ParseHttpResponseHeader[%d]: '%s'\n", client->SocketCopy,
               cookie ? "Set-Cookie:" : line);
  wscore::ReplacePoolString(&server->PoolRoot, &client->PoolGroup, &client->LastHeader, line, TAG,
                            __LINE__);
  VltWbsoAddHeaderToTable(client, line);
  if (starts_with(line, "Content-length:")) {
    const char *digits = skip_blanks(line + 15);
    char *end = nullptr;
    // strtoll reports overflow only through errno and does not clear it on success, so an old
    // value would spoil the test below.
    errno = 0;
    long long n = strtoll(digits, &end, 10);
    // The number must fill the line apart from blanks and fit the signed 32-bit ContentLength.
    // "120 " gives 120, while "120x", "-1" and 3000000000 give CLIENT_LENGTH_UNKNOWN. If the
    // header is repeated, the last one decides.
    bool good = end != digits && !errno && n >= 0 && n <= 0x7FFFFFFF && *skip_blanks(end) == '\0';
    client->ContentLength = good ? static_cast<int32_t>(n) : CLIENT_LENGTH_UNKNOWN;
  } else if (cookie) {
    // The 11 skipped characters are "Set-Cookie:". The blank that usually follows is dropped later
    // by ParseCookie.
    if (!(client->Flags & CLIENT_NO_COOKIE)) VltWbsoClientManageCookie(client, line + 11);
  } else if (starts_with(line, "Location:")) {
    wscore::ReplacePoolString(&server->PoolRoot, &client->PoolGroup, &client->Location,
                              skip_blanks(line + 9), TAG, __LINE__);
  }
  // New entries go to the end of the list, so the one made from this line is found by walking to
  // its tail. CurrentHeader is set just for the report and cleared after it.
  wscore::HttpHeader *last = client->ResponseHeaders;
  while (last && last->next) last = last->next;
  client->CurrentHeader = last;
  ReportClientState(client, CLIENT_HEADER);
  client->CurrentHeader = nullptr;
}

}  // namespace wssvc
