// The write to a client.
#include "webserver/core/extension_standin.h"

#include <sys/socket.h>

#include <cerrno>

#include "webserver/core/connection.h"

namespace wscore {

int WriteClient(WBSORequest *request, const void *bytes, size_t length) {
  const char *p = static_cast<const char *>(bytes);
  while (length > 0 && request->Socket >= 0) {
    // MSG_NOSIGNAL turns a connection closed by the client into an error return; without it
    // SIGPIPE could end the whole process.
    ssize_t n = send(request->Socket, p, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    // send may take only part: if 600 of 1000 bytes went out, the next round offers the last 400.
    p += n;
    length -= static_cast<size_t>(n);
  }
  return length == 0 ? 1 : 0;
}

}  // namespace wscore
