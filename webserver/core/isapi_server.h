// The server's side of the extension control block: building the block of a request, its four
// callbacks, and the per-process namespace numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "webserver/core/isapi.h"

namespace wscore {

// Allocates the request's block in its pool group and fills it from the parsed request; it
// becomes request->Http.Ecb.
IsapiECB *BuildIsapiECB(WBSORequest *request);

int32_t IsapiGetServerVariable(WBSORequest *conn, const char *name, void *buffer, uint32_t *size);
int32_t IsapiWriteClient(WBSORequest *conn, const void *buffer, uint32_t *bytes, uint32_t reserved);
int32_t IsapiReadClient(WBSORequest *conn, void *buffer, uint32_t *size);
int32_t IsapiServerSupportFunction(WBSORequest *conn, uint32_t code, void *buffer, uint32_t *size,
                                   void *data_type);

// The next namespace number of this process: the first lies in 10..99, each later one is the
// previous + 1, wrapping past 65535 to 10.
uint16_t NextNamespaceNumber();

}  // namespace wscore
