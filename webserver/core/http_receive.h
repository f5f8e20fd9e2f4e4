// The request reader: receiving into a request's growing buffer, taking lines and counted
// elements from it, caching a posted body in a temporary file, and reading one whole request.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wscore {

struct WBSORequest;

// Reads and parses one request from request->Socket and hands it to request processing.
// The result of ProcessHttpRequest, or 0 when the request was not processed. A request that
// breaks a limit or holds control characters in its head is answered (413 or 400, when its
// line named HTTP/1.x) or closed, and never processed.
uint32_t VltWbsoParseHttp(WBSORequest *request, char **buffer, uint32_t *capacity,
                          uint32_t *received, uint32_t *position);
// The same on the request's own receive buffer.
uint32_t VltWbsoParseHttp(WBSORequest *request);

// Receives once into the buffer at *received when everything before was consumed, growing the
// buffer in the group first when fewer than two bytes are free (by growth, or 4,096 for 0).
// 0, or the error number after which the connection was closed (ECONNRESET for an orderly end,
// ETIMEDOUT when the request's deadline passed). request may be null (no deadline).
int ReceiveHttp(WBSORequest *request, int *socket, uint32_t *root, uint32_t *group, char **buffer,
                uint32_t *capacity, uint32_t *received, uint32_t *position, uint32_t growth);

// Takes one element from the buffer, receiving as needed: size 0 a line (ended by LF, whose
// byte and a CR before it become NUL, or by a NUL byte), size n exactly n bytes. *element points
// into the buffer and *element_length counts every byte taken. 0 or an error number; EMSGSIZE
// when a line passes its limit, or with a request the head passes its own.
int GetHttpElement(WBSORequest *request, int *socket, uint32_t *root, uint32_t *group,
                   char **buffer, uint32_t *capacity, uint32_t *received, uint32_t *position,
                   char **element, uint32_t *element_length, uint32_t size);

// Stores the posted body in a temporary file of the server's cache directory and reads its
// start back as the request's body. 0, or 1 on failure (the error number kept in the request).
int CacheHttpContent(WBSORequest *request, char **buffer, uint32_t *capacity, uint32_t *received,
                     uint32_t *position);

// Closes a socket that is not -1 and sets it to -1.
void CloseHTTP(int *socket);

}  // namespace wscore
