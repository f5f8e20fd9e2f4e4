// Writing bytes and header lines to a request's socket.
#include "webserver/core/http_send.h"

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

// Together with the 16 bytes kept for the digits, this limits the literal text in front of a
// number: 483 characters pass, 484 are refused.
constexpr size_t NUMBER_PIECE_MAX = 500;

enum class Conversion { NONE, STRING, NUMBER, NUMBER3, BAD };

// The conversion that starts at p ('%'), and its length.
Conversion conversion_at(const char *p, size_t *length) {
  if (p[1] == 's') return *length = 2, Conversion::STRING;
  if (p[1] == 'd') return *length = 2, Conversion::NUMBER;
  if (p[1] == '3' && p[2] == 'd') return *length = 3, Conversion::NUMBER3;
  return *length = 1, Conversion::BAD;
}

// The shared loop behind the public senders, which differ only in flags. A count of 0 succeeds
// before the socket is looked at, so an empty body is no error even on a closed connection.
int send_all(int *socket, const void *bytes, size_t count, size_t *sent, int flags) {
  if (sent) *sent = 0;
  if (count == 0) return 0;
  if (!socket || *socket < 0) return 1;
  const char *p = static_cast<const char *>(bytes);
  size_t done = 0;
  while (done < count) {
    // MSG_NOSIGNAL turns a write to a connection the peer has closed into an EPIPE result; without
    // it SIGPIPE would by default end the whole process.
    ssize_t n = OSSend(*socket, p + done, count - done, MSG_NOSIGNAL | flags);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so EPIPE stands in to keep the returned value nonzero. The
    // error is saved here because the trace and the close below may change errno.
    int error = n == 0 ? EPIPE : errno;
    SERVER_TRACE(DEBUG_SOCKET | DEBUG_HTTP,
                 "VltWbsoSendHttp[%d]: error %08X, %d not sent, closing\n", *socket,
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

}  // namespace

int VltWbsoSendHttp(int *socket, const void *bytes, size_t count, size_t *sent) {
  return send_all(socket, bytes, count, sent, 0);
}

int VltWbsoSendHttpMore(int *socket, const void *bytes, size_t count, size_t *sent) {
  return send_all(socket, bytes, count, sent, MSG_MORE);
}

int VltWbsoSendHttpBytes(int *socket, const void *bytes, size_t count, size_t *sent) {
  // The number is copied before the send, because a failed send closes the connection and the
  // trace would then show -1.
  int s = socket ? *socket : -1;
  int rc = VltWbsoSendHttp(socket, bytes, count, sent);
  SERVER_TRACE(DEBUG_SOCKET | DEBUG_HTTPSUMMARY, "VltWbsoSendHttpBytes[%d]: %d bytes\n", s,
               static_cast<int>(count));
  return rc;
}

bool AppendHttpLineV(int s, std::string *out, const char *format, va_list args) {
  if (!format) {
    SERVER_TRACE(DEBUG_HTTP,
                 "VltWbsoSendHttpString[%d]: The caller's original FormatString was NULL\n", s);
    return false;
  }
  // This first pass checks the whole format before any argument is read. Since only s, d and 3d
  // may follow the percent sign, a doubled percent sign is refused too.
  for (const char *p = strchr(format, '%'); p; p = strchr(p, '%')) {
    size_t n;
    if (conversion_at(p, &n) == Conversion::BAD) {
      SERVER_TRACE(DEBUG_HTTP,
                   "VltWbsoSendHttpString[%d]: FormatString had non-supported characters in it\n",
                   s);
      return false;
    }
    p += n;
  }
  // The whole line is made before anything of it is kept, so a failure leaves nothing behind.
  std::string line;
  // literal marks the start of the text not yet copied. For "Length: %d" with 42, the piece
  // "Length: " is added, then "42", and literal moves behind the conversion to the empty rest.
  const char *literal = format;
  for (const char *p = strchr(format, '%'); p; p = strchr(literal, '%')) {
    size_t n;
    Conversion c = conversion_at(p, &n);
    std::string piece(literal, static_cast<size_t>(p - literal));
    if (c == Conversion::STRING) {
      const char *text = va_arg(args, const char *);
      line += piece;
      // A null string argument counts as empty text, so the line is still made.
      line += text ? text : "";
    } else {
      int number = va_arg(args, int);
      if (piece.size() + 16 >= NUMBER_PIECE_MAX) {
        SERVER_TRACE(DEBUG_HTTP, "VltWbsoSendHttpString[%d]: Format String and decimal too big\n",
                     s);
        return false;
      }
      // The longest int, -2147483648, takes 11 characters and a NUL, so 16 bytes are enough.
      char digits[16];
      snprintf(digits, sizeof digits, c == Conversion::NUMBER3 ? "%3d" : "%d", number);
      line += piece;
      line += digits;
    }
    literal = p + n;
  }
  line += literal;
  line += "\r\n";
  *out += line;
  return true;
}

bool AppendHttpLine(int socket, std::string *out, const char *format, ...) {
  va_list args;
  va_start(args, format);
  bool ok = AppendHttpLineV(socket, out, format, args);
  va_end(args);
  return ok;
}

// The line is built in memory and sent with one call, so a bad format sends no partial line. An
// empty format gives just CR LF, the blank line that ends a header block.
int VltWbsoSendHttpString(int *socket, const char *format, ...) {
  std::string line;
  va_list args;
  va_start(args, format);
  bool ok = AppendHttpLineV(socket ? *socket : -1, &line, format, args);
  va_end(args);
  return ok && VltWbsoSendHttp(socket, line.data(), line.size(), nullptr) == 0 ? 1 : 0;
}

}  // namespace wscore
