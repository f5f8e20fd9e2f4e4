// A server record for the services tests: its own pool root and group, and a configuration
// base under a temporary root.
#pragma once

#include <cstring>
#include <string>

#include "tests/support/fixtures.h"
#include "webserver/core/pool.h"
#include "webserver/core/server.h"

namespace wssvctest {

class TestServer {
 public:
  explicit TestServer(const std::string &config_base) {
    std::memset(&config_, 0, sizeof config_);
    config_.Size.set(sizeof config_);
    std::snprintf(config_.ConfigBase, sizeof config_.ConfigBase, "%s", config_base.c_str());
    server_.Size = sizeof server_;
    server_.StartupConfig = &config_;
    server_.ListenSocket = -1;
    server_.PoolGroup = wscore::POOL_NEW_GROUP;
    wscore::VltWbsoCallocMemory(&server_.PoolRoot, &server_.PoolGroup, 1, 16, "server", __LINE__);
  }
  ~TestServer() { wscore::VltWbsoFreePools(server_.PoolRoot, "server", __LINE__); }
  TestServer(const TestServer &) = delete;
  TestServer &operator=(const TestServer &) = delete;
  wscore::WBSOServer *get() { return &server_; }

 private:
  wscore::WBSOStartupConfig config_;
  wscore::WBSOServer server_{};
};

}  // namespace wssvctest
