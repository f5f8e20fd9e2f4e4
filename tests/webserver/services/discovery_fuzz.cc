// Discovery datagrams from the network: the monitor's intake, then one aging, election and
// announcement step and the notifier's body, all through seams (no sockets, a clock of the
// input's choosing). The first input byte picks the sender, the next two the clock's advance.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/webserver/services/discovery_support.h"
#include "webserver/core/sections.h"
#include "webserver/core/thread.h"
#include "webserver/core/user_options.h"
#include "webserver/services/discovery.h"
#include "webserver/services/mgmtservers.h"

namespace {

uint32_t clock_now = 1800000000;
const wssvc::DiscoverySeams quiet{
    [] { return clock_now; },
    [](wscore::WBSOServer *, int, const void *, size_t size) -> long {
      return static_cast<long>(size);
    },
    [](wscore::WBSOServer *, const char *, const char *, wssvc::ManagementServer *) { return 0; },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static sbxtest::TempRoot root;
  static wssvctest::AdapterServer server(root.root() + "/wbem", {"10.0.0.3"});
  static bool ready = [] {
    wssvc::set_discovery_seams(&quiet);
    server.give_socket(0);
    server.get()->MonitorSocket = 2;
    server.get()->Flags |= wscore::OPT_FULL_DISCOVERY_ON;
    return true;
  }();
  (void)ready;
  if (size < 3) return 0;
  // Senders 10.0.0.x and 10.0.1.x: the second segment goes to the discovery file, which then
  // holds at most 256 records.
  uint32_t sender = wssvctest::ip("10.0.0.0") | (static_cast<uint32_t>(data[0] & 1) << 16) |
                    (static_cast<uint32_t>(data[0]) << 24);
  clock_now += static_cast<uint32_t>(data[1] | data[2] << 8);
  std::vector<uint8_t> datagram(data + 3, data + size);  // no bytes beyond the input
  wscore::WBSOServer *s = server.get();
  int taken = wssvc::take_datagram(s, datagram.data(), datagram.size(), sender);
  if (taken != -1 && taken != 0) std::abort();
  if (datagram.size() > wssvc::DATAGRAM_TABLE_LIMIT && taken != -1) std::abort();
  uint32_t minimum = 0;
  wssvc::VltWbsoBroadcastAndNotifyServer(s, nullptr, nullptr, nullptr, &minimum,
                                         wssvc::DATAGRAM_SHORT, 0, 0);
  for (;;) {  // the notifier started by the step, awaited without the step's 10 ms polls
    {
      wscore::SectionLock lock(wscore::CS_SERVER, "fuzz", __LINE__);
      if (!s->NotifierThread) break;
    }
    wscore::OSSleep(0);
  }
  for (int e = 0; e < wscore::DISCOVERY_ENTRIES; e++) {
    uint8_t state = wssvc::discovery_table(s, 0)[e].State;
    if (state != 0 && state != 1 && state != 3) std::abort();
  }
  size_t listed = 0;
  for (const wssvc::ManagementServer *m = wssvc::management_servers(s, 0); m; m = m->next) {
    if (strnlen(m->HostName, sizeof m->HostName) >= sizeof m->HostName) std::abort();
    listed++;
  }
  if (listed > wssvc::MGMT_SERVERS_PER_ADAPTER) std::abort();
  char body[2048];
  size_t n = wssvc::notifier_body(s, 0, minimum, body, sizeof body);
  if (n >= sizeof body || strlen(body) != n) std::abort();
  return 0;
}
