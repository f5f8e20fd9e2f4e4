// Writing bytes and header lines to a request's socket.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace wscore {

// Sends all count bytes, repeating after a short send or a signal. 0; 1 when the socket is
// closed (-1); else the error number after which the connection was closed. *sent (may be
// null) gets the bytes sent.
int VltWbsoSendHttp(int *socket, const void *bytes, size_t count, size_t *sent);
// The same, telling the kernel that more bytes follow at once, so that a header block and
// its body leave in full segments (MSG_MORE); the close sends whatever is held.
int VltWbsoSendHttpMore(int *socket, const void *bytes, size_t count, size_t *sent);
// VltWbsoSendHttp plus a trace of the count.
int VltWbsoSendHttpBytes(int *socket, const void *bytes, size_t count, size_t *sent);

// Sends one line: format (only %s, %d and %3d are allowed; anything else sends nothing), its
// arguments, then CR LF. 1 when all was sent, 0 otherwise.
int VltWbsoSendHttpString(int *socket, const char *format, ...);

// Appends that line to *out instead of sending it; false (nothing appended) where
// VltWbsoSendHttpString would send nothing. socket only names the trace lines.
bool AppendHttpLine(int socket, std::string *out, const char *format, ...);
bool AppendHttpLineV(int socket, std::string *out, const char *format, va_list arguments);

}  // namespace wscore
