#include "webserver/services/discovery.h"

namespace wssvc {

void StartDiscoveryThreads(wscore::WBSOServer *) {}

}  // namespace wssvc
