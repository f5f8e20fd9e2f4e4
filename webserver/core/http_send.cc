// Writing bytes and header lines to a request's socket.
#include "webserver/core/http_send.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "webserver/core/http_receive.h"
#include "webserver/core/server_trace.h"
#include "webserver/core/socket.h"

namespace wscore {

namespace {

constexpr size_t NUMBER_PIECE_MAX = 500;

enum class Conversion { NONE, STRING, NUMBER, NUMBER3, BAD };

// The conversion that starts at p ('%'), and its length.
Conversion conversion_at(const char *p, size_t *length) {
  if (p[1] == 's') return *length = 2, Conversion::STRING;
  if (p[1] == 'd') return *length = 2, Conversion::NUMBER;
  if (p[1] == '3' && p[2] == 'd') return *length = 3, Conversion::NUMBER3;
  return *length = 1, Conversion::BAD;
}

}  // namespace

int VltWbsoSendHttp(int *socket, const void *bytes, size_t count, size_t *sent) {
  if (sent) *sent = 0;
  if (count == 0) return 0;
  if (!socket || *socket < 0) return 1;
  const char *p = static_cast<const char *>(bytes);
  size_t done = 0;
  while (done < count) {
    ssize_t n = OSSend(*socket, p + done, count - done, MSG_NOSIGNAL);
    if (n > 0) {
      TraceSocketData(*socket, p + done, static_cast<size_t>(n));
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    int error = n == 0 ? EPIPE : errno;
    SERVER_TRACE(DEBUG_SOCKET | DEBUG_HTTP, "VltWbsoSendHttp[%d]: error %08X, %d not sent, closing\n", *socket,
                 static_cast<unsigned>(error), static_cast<int>(count - done));
    if (sent) *sent = done;
    CloseHTTP(socket);
    return error;
  }
  if (sent) *sent = done;
  if (DebugCategoryEnabled(DEBUG_SOCKET | DEBUG_HTTPSUMMARY)) {
    char title[48];
    snprintf(title, sizeof title, "VltWbsoSendHttp[%d]", *socket);
    DebugHexDump(title, bytes, static_cast<int>(count));
  }
  return 0;
}

int VltWbsoSendHttpBytes(int *socket, const void *bytes, size_t count, size_t *sent) {
  int s = socket ? *socket : -1;
  int rc = VltWbsoSendHttp(socket, bytes, count, sent);
  SERVER_TRACE(DEBUG_SOCKET | DEBUG_HTTPSUMMARY, "VltWbsoSendHttpBytes[%d]: %d bytes\n", s, static_cast<int>(count));
  return rc;
}

int VltWbsoSendHttpString(int *socket, const char *format, ...) {
  int s = socket ? *socket : -1;
  if (!format) {
    SERVER_TRACE(DEBUG_HTTP, "VltWbsoSendHttpString[%d]: The caller's original FormatString was NULL\n", s);
    return 0;
  }
  for (const char *p = strchr(format, '%'); p; p = strchr(p, '%')) {
    size_t n;
    if (conversion_at(p, &n) == Conversion::BAD) {
      SERVER_TRACE(DEBUG_HTTP, "VltWbsoSendHttpString[%d]: FormatString had non-supported characters in it\n", s);
      return 0;
    }
    p += n;
  }
  // The line is gathered first and sent in one piece: the checks above and below are all made
  // before the first byte leaves.
  std::string line;
  va_list args;
  va_start(args, format);
  const char *literal = format;
  for (const char *p = strchr(format, '%'); p; p = strchr(literal, '%')) {
    size_t n;
    Conversion c = conversion_at(p, &n);
    std::string piece(literal, static_cast<size_t>(p - literal));
    if (c == Conversion::STRING) {
      const char *text = va_arg(args, const char *);
      line += piece;
      line += text ? text : "";
    } else {
      int number = va_arg(args, int);
      if (piece.size() + 16 >= NUMBER_PIECE_MAX) {
        va_end(args);
        SERVER_TRACE(DEBUG_HTTP, "VltWbsoSendHttpString[%d]: Format String and decimal too big\n", s);
        return 0;
      }
      char digits[16];
      snprintf(digits, sizeof digits, c == Conversion::NUMBER3 ? "%3d" : "%d", number);
      line += piece;
      line += digits;
    }
    literal = p + n;
  }
  va_end(args);
  line += literal;
  line += "\r\n";
  return VltWbsoSendHttp(socket, line.data(), line.size(), nullptr) == 0 ? 1 : 0;
}

void SetSocketCork(int socket, bool on) {
  if (socket < 0) return;
  int v = on ? 1 : 0;
  (void)OSSetSocketOptions(socket, IPPROTO_TCP, TCP_CORK, &v, sizeof v);
}

}  // namespace wscore
