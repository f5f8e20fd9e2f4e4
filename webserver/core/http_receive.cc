// Receiving one request: buffer growth, lines and counted elements, the posted body, and the
// three states of the reader (before the request line, in the headers, done).
#include "webserver/core/http_receive.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/fd.h"
#include "webserver/core/connection.h"
#include "webserver/core/dispatch.h"
#include "webserver/core/http_limits.h"
#include "webserver/core/http_parse.h"
#include "webserver/core/http_response.h"
#include "webserver/core/http_text.h"
#include "webserver/core/ident.h"
#include "webserver/core/ospath.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/core/socket.h"

namespace wscore {

namespace {

constexpr const char *TAG = "http";
constexpr uint32_t GROWTH = 4096;
constexpr uint32_t TRANSFER_SIZE = 49152;

// Waits until the socket is readable or the deadline (monotonic ms, 0 = none) passes; 0 when
// readable, ETIMEDOUT, or the poll's errno.
int wait_readable(int socket, int64_t deadline) {
  if (deadline == 0) return 0;
  for (;;) {
    int64_t left = deadline - HttpNowMs();
    if (left <= 0) return ETIMEDOUT;
    pollfd p{socket, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left > 0x7FFFFFFF ? 0x7FFFFFFF : left));
    if (n > 0) return 0;
    if (n == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

// One receive within the deadline: the byte count, or 0 with *error set (ECONNRESET for an
// orderly end of the peer).
size_t receive_some(int socket, void *into, size_t length, int64_t deadline, int *error) {
  *error = wait_readable(socket, deadline);
  if (*error) return 0;
  for (;;) {
    ssize_t n = OSReceive(socket, into, length, 0);
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    *error = n == 0 ? ECONNRESET : errno;
    return 0;
  }
}

bool control_character(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// A line of the head that may be parsed: no NUL inside, no CR left (a CR not before the LF),
// no other control character except the tab.
bool clean_line(WBSORequest *req, const char *line) {
  if (req->Http.LineNul) return false;
  for (const char *p = line; *p; p++)
    if (control_character(static_cast<unsigned char>(*p))) return false;
  return true;
}

// The deadline of one receive of a body: the idle time from now, and no later than the body's
// least rate allows since it began (start, after a first idle period).
int64_t body_deadline(int64_t start, uint32_t want) {
  const HttpLimits &l = http_limits();
  if (l.body_idle_ms <= 0) return 0;
  int64_t idle = HttpNowMs() + l.body_idle_ms;
  if (l.min_body_rate <= 0) return idle;
  int64_t whole = start + l.body_idle_ms + static_cast<int64_t>(want) * 1000 / l.min_body_rate;
  return idle < whole ? idle : whole;
}

// Bytes a refused client may still send while its answer goes out, and how long it may take.
constexpr size_t DRAIN_BYTES = 1 << 20;
constexpr int64_t DRAIN_MS = 1000;

// Ends the sending side and reads what the client still sends (bounded), so that closing with
// unread bytes does not reset the connection before the client has read its answer.
void drain_input(int socket) {
  shutdown(socket, SHUT_WR);
  int64_t deadline = HttpNowMs() + DRAIN_MS;
  char sink[4096];
  for (size_t total = 0; total < DRAIN_BYTES;) {
    int error = 0;
    size_t n = receive_some(socket, sink, sizeof sink, deadline, &error);
    if (n == 0) break;
    total += n;
  }
}

// Answers a request the reader will not process: 413 for a limit, 400 for a malformed head,
// when the request line named a method and HTTP/1.x; then closes the connection.
uint32_t refuse(WBSORequest *req) {
  HttpRequestFields &h = req->Http;
  SetHeadWait(req, 0);
  uint32_t result = h.Refusal == REFUSE_TOO_LONG ? RESULT_TOO_LONG : 0;
  SERVER_TRACE(DEBUG_HTTP | DEBUG_HTTPSUMMARY, "VltWbsoParseHttp[%d]: refused (%u)\n", req->Socket,
               h.Refusal);
  bool answer = req->Socket >= 0 && h.Method != METHOD_NONE && IsHttp1(h.MajorVersion) &&
                h.Refusal != REFUSE_TIMEOUT;
  if (answer) {
    h.Status = h.Refusal == REFUSE_TOO_LONG ? 413 : 400;
    h.ResponseLength = 0;
    SendDefaultResponse(req);
  }
  ReleaseResponseResources(req);
  if (answer && req->Socket >= 0) drain_input(req->Socket);
  CloseHTTP(&req->Socket);
  req->Result = result;
  return result;
}

// A request line that cannot be read whole (cut off by its length limit, or holding a control
// byte) still names its method when it begins with one; it is then answered as an HTTP/1.0
// request (its version lies beyond the cut, or cannot be trusted). Like every request with a
// method it keeps its line, for the access log (which prints control bytes as dots).
void name_cut_request(WBSORequest *req, const char *line) {
  uint32_t method = MatchHttpMethod(line, nullptr, nullptr);
  if (method == METHOD_NONE) return;
  req->Http.Method = method;
  req->Http.MajorVersion = 1;
  req->Http.RequestLine =
      DuplicatePoolString(&req->Server->PoolRoot, &req->PoolGroup, line, TAG, __LINE__);
}

}  // namespace

// The number is taken out of the record under section 2, so that a shutdown of the server that
// wakes the connections (reading their sockets under that section) never meets a number closed
// and reused; the close itself, which on loopback runs the peer's side of the teardown, happens
// after the section, while the number is no longer in the record but still open.
void CloseHTTP(int *socket) {
  if (!socket) return;
  int s;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    s = *socket;
    *socket = -1;
  }
  if (s == -1) return;
  SERVER_TRACE(DEBUG_TIMING, "CloseHTTP[%d]: socket closed %s", s, ctime_now().c_str());
  closesocket(s);
}

int ReceiveHttp(WBSORequest *req, int *socket, uint32_t *root, uint32_t *group, char **buffer,
                uint32_t *capacity, uint32_t *received, uint32_t *position, uint32_t growth) {
  if (!*buffer) *capacity = *received = *position = 0;
  if (*received + 1 >= *capacity) {
    uint32_t bigger = *capacity + (growth ? growth : GROWTH);
    auto *fresh = static_cast<char *>(VltWbsoCallocMemory(root, group, 1, bigger, TAG, __LINE__));
    if (*buffer) {
      memcpy(fresh, *buffer, *received);
      VltWbsoFreeMemory(*buffer, TAG, __LINE__);
    }
    *buffer = fresh;
    *capacity = bigger;
  }
  if (*position != *received) return 0;
  if (*socket < 0) return ENOTCONN;
  if (req) VltWbsoUpdateRequestState(req, TAG, __LINE__);
  int error = 0;
  size_t n = receive_some(*socket, *buffer + *received, *capacity - *received - 1,
                          req ? req->Http.Deadline : 0, &error);
  if (req) VltWbsoUpdateRequestState(req, TAG, __LINE__, static_cast<uint32_t>(n));
  if (n > 0) {
    if (DebugCategoryEnabled(DEBUG_SOCKET)) {
      char title[48];
      snprintf(title, sizeof title, "ReceiveHttp[%d]", *socket);
      DebugHexDump(title, *buffer + *received, static_cast<int>(n));
    }
    *received += static_cast<uint32_t>(n);
    (*buffer)[*received] = '\0';
    return 0;
  }
  if (error == ETIMEDOUT && req) req->Http.Refusal = REFUSE_TIMEOUT;
  if (req) SetHeadWait(req, 0);  // before the socket may close
  int filtered = error;
  if (OSSocketErrorHandler(&filtered) == 0) CloseHTTP(socket);
  return error;
}

int GetHttpElement(WBSORequest *req, int *socket, uint32_t *root, uint32_t *group, char **buffer,
                   uint32_t *capacity, uint32_t *received, uint32_t *position, char **element,
                   uint32_t *element_length, uint32_t size) {
  *element = nullptr;
  *element_length = 0;
  if (req) req->Http.LineNul = 0;
  const HttpLimits &limits = http_limits();
  uint32_t start = *position;
  uint32_t length = 0;
  bool cr = false;
  for (;;) {
    if (*buffer == nullptr || *position >= *received) {
      int e = ReceiveHttp(req, socket, root, group, buffer, capacity, received, position, size);
      if (e) return e;
      if (*position >= *received) continue;  // the buffer grew; receive now
    }
    char *b = *buffer;
    if (size > 0) {  // counted: take what is there, up to the size
      uint32_t take = *received - *position;
      if (take > size - length) take = size - length;
      *position += take;
      length += take;
      if (length == size) break;
      continue;
    }
    char c = b[(*position)++];
    length++;
    // A line never grows the buffer without bound, whoever reads it; a request's head also
    // has a bound of its own.
    if (length > limits.max_line || (req && req->Http.HeadBytes + length > limits.max_head)) {
      if (req) req->Http.Refusal = REFUSE_TOO_LONG;
      return EMSGSIZE;
    }
    if (c == '\n') {
      b[*position - 1] = '\0';
      if (cr && length >= 2 && b[*position - 2] == '\r') b[*position - 2] = '\0';
      break;
    }
    if (c == '\0') {
      if (req) req->Http.LineNul = 1;
      break;
    }
    cr = c == '\r';
  }
  *element = *buffer + start;
  *element_length = length;
  if (req) {
    if (size == 0) req->Http.HeadBytes += length;
    if (size == 0) {
      SERVER_TRACE(DEBUG_HTTP | DEBUG_HTTPSUMMARY, "GetHttpElement[%d]: '%s'\n", *socket, *element);
    } else if (DebugCategoryEnabled(DEBUG_HTTP | DEBUG_HTTPSUMMARY)) {
      char title[48];
      snprintf(title, sizeof title, "GetHttpElement[%d]", *socket);
      DebugHexDump(title, *element, static_cast<int>(length));
    }
  }
  return 0;
}

int CacheHttpContent(WBSORequest *req, char **buffer, uint32_t *capacity, uint32_t *received,
                     uint32_t *position) {
  HttpRequestFields &h = req->Http;
  WBSOServer *server = req->Server;
  uint32_t *root = &server->PoolRoot;
  const char *dir = server->CacheDirectory ? server->CacheDirectory : ".";
  rt::Fd file;
  std::string name;
  for (int tries = 0; file.get() < 0 && tries < 1000; tries++) {
    char id[16];
    CreateUniqueId(id);
    char path[RESPONSE_FILE_MAX + 64];
    snprintf(path, sizeof path, "%s/%s.tmp", dir, id);
    OSBackslashToSlash(path);
    name = path;
    // O_EXCL: a file of that name, or a link planted there, is never reused. The body may hold
    // a password, so only the server may read it.
    file.reset(open(path, O_RDWR | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0600));
    if (file.get() < 0 && errno != EEXIST) break;
  }
  int fd = file.get();
  if (fd < 0) {
    h.LastError = errno;
    return 1;
  }
  req->TempFileName = DuplicatePoolString(root, &req->PoolGroup, name.c_str(), TAG, __LINE__);
  h.TransferSize = *capacity > TRANSFER_SIZE ? *capacity : TRANSFER_SIZE;
  h.TransferBuffer = static_cast<char *>(
      VltWbsoCallocMemory(root, &req->PoolGroup, 1, h.TransferSize + 1, TAG, __LINE__));

  auto fail = [&](int error) {  // the file closes when it goes; its name is still deleted
    h.LastError = error;
    req->TempFile = -1;
    return 1;
  };
  auto append = [&](const char *bytes, size_t n) {
    if (!rt::write_all(fd, bytes, n)) return false;
    h.BodyReceived += static_cast<uint32_t>(n);
    return true;
  };
  uint32_t want = static_cast<uint32_t>(h.ContentLength);
  int64_t start = HttpNowMs();
  uint32_t ready = *received - *position;
  if (ready > want) ready = want;
  if (!append(*buffer + *position, ready)) return fail(errno);
  *position = *received;
  while (h.BodyReceived < want) {
    size_t room = want - h.BodyReceived;
    if (room > h.TransferSize) room = h.TransferSize;
    int error = 0;
    size_t n =
        receive_some(req->Socket, h.TransferBuffer, room, body_deadline(start, want), &error);
    if (n == 0) {
      CloseHTTP(&req->Socket);
      return fail(error);
    }
    if (!append(h.TransferBuffer, n)) return fail(errno);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) return fail(errno);
  ssize_t back;
  do {
    back = read(fd, h.TransferBuffer, h.TransferSize);
  } while (back < 0 && errno == EINTR);
  if (back < 0) return fail(errno);
  h.TransferBuffer[back] = '\0';
  h.Body = h.TransferBuffer;
  h.BodyLength = static_cast<uint32_t>(back);
  h.BodyReadBack = static_cast<uint32_t>(back);
  if (DebugCategoryEnabled(DEBUG_HTTP | DEBUG_HTTPSUMMARY)) {
    char title[48];
    snprintf(title, sizeof title, "CacheHttpContent[%d]", req->Socket);
    DebugHexDump(title, h.Body, static_cast<int>(h.BodyLength));
  }
  req->TempFile = file.release();  // open for the extension; the connection thread closes it
  return 0;
}

uint32_t VltWbsoParseHttp(WBSORequest *req, char **buffer, uint32_t *capacity, uint32_t *received,
                          uint32_t *position) {
  req->Http = HttpRequestFields{};
  req->Result = 0;
  req->KeepAlive = 0;
  *position = 0;
  HttpRequestFields &h = req->Http;
  const auto *ip = reinterpret_cast<const uint8_t *>(&req->ClientIp);
  SERVER_TRACE(DEBUG_HTTP | DEBUG_HTTPSUMMARY, "VltWbsoParseHttp[%d]: from %d.%d.%d.%d begin %s",
               req->Socket, ip[0], ip[1], ip[2], ip[3], ctime_now().c_str());
  CopyServerVariables(req);
  // The head's deadline runs from the accept, or for a kept connection from now; a client that
  // sends a byte now and then does not move it.
  int64_t start = req->AcceptTime ? req->AcceptTime : HttpNowMs();
  req->AcceptTime = 0;
  int32_t head_ms = http_limits().head_timeout_ms;
  h.Deadline = head_ms > 0 ? start + head_ms : 0;
  SetHeadWait(req, start);
  uint32_t *root = &req->Server->PoolRoot;
  enum { BEFORE_LINE, IN_HEADERS, DONE } state = BEFORE_LINE;
  while (state != DONE) {
    char *line = nullptr;
    uint32_t length = 0;
    uint32_t line_start = *position;
    int e = GetHttpElement(req, &req->Socket, root, &req->PoolGroup, buffer, capacity, received,
                           position, &line, &length, 0);
    if (e) {
      if (h.Refusal == REFUSE_TOO_LONG) {
        if (state == BEFORE_LINE && *buffer) name_cut_request(req, *buffer + line_start);
        return refuse(req);
      }
      SetHeadWait(req, 0);
      CloseHTTP(&req->Socket);  // nothing usable arrived in time: not processed
      return 0;
    }
    if (line[0] == '\0' && !h.LineNul) {
      if (state == IN_HEADERS) state = DONE;
      continue;
    }
    if (state == BEFORE_LINE) {
      // Only a line that begins with a method must be clean HTTP; anything else goes as it is
      // to the extensions that take unrecognised methods.
      bool method = MatchHttpMethod(line, nullptr, nullptr) != METHOD_NONE;
      if (method && !clean_line(req, line)) {
        name_cut_request(req, line);
        h.Refusal = REFUSE_MALFORMED;
        return refuse(req);
      }
      ParseHttpMethod(line, length, req);
      if (h.Refusal != REFUSE_NONE) return refuse(req);
      if (h.Method == METHOD_NONE) break;
      state = IN_HEADERS;
      continue;
    }
    // A folded line (one that begins with a blank) continues a header in a way that readers
    // of the request disagree on.
    if (!clean_line(req, line) || line[0] == ' ' || line[0] == '\t') {
      h.Refusal = REFUSE_MALFORMED;
      return refuse(req);
    }
    if (++h.HeaderLines > http_limits().max_header_lines) {
      h.Refusal = REFUSE_TOO_LONG;
      return refuse(req);
    }
    ParseHttpHeader(line, length, req);
    if (h.Refusal != REFUSE_NONE) return refuse(req);
  }
  SetHeadWait(req, 0);
  h.Deadline = 0;
  if (state == DONE && (h.Method == METHOD_POST || h.Method == METHOD_MPOST) && h.ContentLength > 0)
    (void)CacheHttpContent(req, buffer, capacity, received,
                           position);  // failures stay in LastError
  // A recognised method without HTTP/1.x gets no response bytes, so it is not processed either.
  if (h.Method != METHOD_NONE && !IsHttp1(h.MajorVersion)) {
    CloseHTTP(&req->Socket);
    return 0;
  }
  if (req->Socket < 0 || *received == 0) return 0;
  h.ProcessingDone = 1;
  uint32_t result = ProcessHttpRequest(req);
  req->Result = result;
  SERVER_TRACE(DEBUG_HTTP | DEBUG_HTTPSUMMARY, "VltWbsoParseHttp[%d]: done %s", req->AcceptedSocket,
               ctime_now().c_str());
  return result;
}

uint32_t VltWbsoParseHttp(WBSORequest *req) {
  return VltWbsoParseHttp(req, &req->ReceiveBuffer, &req->ReceiveCapacity, &req->Received,
                          &req->Http.Position);
}

}  // namespace wscore
