// Writing bytes and header lines to a request's socket.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wscore {

// Sends all count bytes, repeating after a short send or a signal. 0; 1 when the socket is
// closed (-1); else the error number after which the connection was closed. *sent (may be
// null) gets the bytes sent.
int VltWbsoSendHttp(int *socket, const void *bytes, size_t count, size_t *sent);
// VltWbsoSendHttp plus a trace of the count.
int VltWbsoSendHttpBytes(int *socket, const void *bytes, size_t count, size_t *sent);

// Sends one line: format (only %s, %d and %3d are allowed; anything else sends nothing), its
// arguments, then CR LF. 1 when all was sent, 0 otherwise.
int VltWbsoSendHttpString(int *socket, const char *format, ...);

// Holds small writes back until uncorked (or closed), so a header block leaves in full segments.
void SetSocketCork(int socket, bool on);

}  // namespace wscore
