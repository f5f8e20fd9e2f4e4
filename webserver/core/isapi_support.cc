// The server-support services of the control block.
#include "webserver/core/connection.h"
#include "webserver/core/isapi_server.h"

namespace wscore {

int32_t IsapiServerSupportFunction(WBSORequest *req, uint32_t code, void *buffer, uint32_t *size,
                                   void *data_type) {
  (void)req;
  (void)code;
  (void)buffer;
  (void)size;
  (void)data_type;
  return 1;
}

}  // namespace wscore
