// A server record with network adapters for the discovery and management-server tests: the
// adapters' addresses, tables and per-adapter words as the start-up sets them up.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/webserver/services/support.h"
#include "webserver/core/server.h"

namespace wssvctest {

// Gives the address in network byte order, so its first byte in memory is the first dotted number;
// malformed text comes back as INADDR_NONE.
inline uint32_t ip(const char *dotted) { return inet_addr(dotted); }

// The server record borrows pointers into this object's vectors and host_, so the object must
// outlive every use of get(). Copying is deleted because a copy's record would still point into
// the original.
class AdapterServer {
 public:
  AdapterServer(const std::string &config_base, std::vector<const char *> addresses)
      : server_(config_base), n_(addresses.size()) {
    for (const char *a : addresses) addresses_.push_back(ip(a));
    // Pointers into addresses_ are taken only after the loop above has filled it; a later
    // push_back could move the elements and leave list_ dangling.
    for (uint32_t &a : addresses_) list_.push_back(reinterpret_cast<char *>(&a));
    // h_addr_list ends with a null pointer, as in a hostent from the resolver.
    list_.push_back(nullptr);
    host_.h_addrtype = AF_INET;
    host_.h_length = 4;
    host_.h_addr_list = list_.data();
    wscore::WBSOServer *s = server_.get();
    s->HostEntity = &host_;
    s->AdapterCount = static_cast<int32_t>(n_);
    s->WBEMPort = wscore::WBEM_PORT;
    s->Port = wscore::WBEM_PORT;
    s->MonitorSocket = -1;
    // -1 stands for no socket, and the destructor skips it.
    sockets_.assign(n_, -1);
    intervals_.assign(n_, 15);
    groups_.assign(n_, 0);
    elections_.assign(n_, 0);
    lists_.assign(n_, nullptr);
    tables_.assign(n_,
                   std::vector<uint8_t>(wscore::DISCOVERY_ENTRIES * wscore::DISCOVERY_ENTRY_SIZE));
    for (auto &t : tables_) {
      for (int e = 0; e < wscore::DISCOVERY_ENTRIES; e++)  // as the settings' reset leaves them
        t[e * wscore::DISCOVERY_ENTRY_SIZE + wscore::DISCOVERY_THRESHOLD_OFFSET] = 5;
      table_pointers_.push_back(t.data());
    }
    // 32 bytes are 256 bits for each adapter, one for each value of an address's last byte.
    bitmaps_.assign(32 * n_, 0);
    s->AdapterSockets = sockets_.data();
    s->DiscoveryIntervals = intervals_.data();
    s->DiscoveryGroups = groups_.data();
    s->ElectionStates = elections_.data();
    s->ManagementServers = lists_.data();
    s->DiscoveryTables = table_pointers_.data();
    s->ReannounceBitmaps = bitmaps_.data();
    s->StartTime = 1700000000;
    snprintf(s->DeviceId, sizeof s->DeviceId, "device-1");
    snprintf(s->SystemName, sizeof s->SystemName, "system one");
  }
  // Code under test writes to sockets_ through AdapterSockets, so a descriptor it has closed and
  // set to -1 is not closed again here.
  ~AdapterServer() {
    for (int32_t fd : sockets_)
      if (fd >= 0) close(fd);
  }
  AdapterServer(const AdapterServer &) = delete;
  AdapterServer &operator=(const AdapterServer &) = delete;
  wscore::WBSOServer *get() { return server_.get(); }
  // Gives adapter j an open descriptor, so that no test binds a real socket on port 2301.
  void give_socket(size_t j) { sockets_[j] = dup(2); }

 private:
  TestServer server_;
  size_t n_;
  hostent host_{};
  std::vector<uint32_t> addresses_;
  std::vector<char *> list_;
  std::vector<int32_t> sockets_, intervals_;
  std::vector<uint32_t> groups_, elections_;
  std::vector<void *> lists_;
  std::vector<std::vector<uint8_t>> tables_;
  std::vector<uint8_t *> table_pointers_;
  std::vector<uint8_t> bitmaps_;
};

}  // namespace wssvctest
