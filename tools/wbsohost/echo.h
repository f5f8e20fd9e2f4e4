// The test host's "/echo/ecb" page: what the extension sees of a request, as text.
#pragma once

#include <string>

namespace wscore {
struct IsapiECB;
}
namespace wssvc {
struct WBSOProperty;
}

namespace wbsohost {

// The echo extension's properties: "Status" (read level 1, write level 3) and "Setup" (read 2,
// write 4), so that each group gets other rights.
extern wssvc::WBSOProperty echo_properties[3];

// "name value" lines: the block's fields, every server variable that is set, the body (the
// bytes in memory, then what ReadClient still gives), and the rights of the request's group on
// each property (server-support code 2005).
std::string echo_report(wscore::IsapiECB *ecb);

}  // namespace wbsohost
