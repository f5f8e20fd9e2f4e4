// A server record for the services tests: its own pool root and group, and a configuration
// base under a temporary root.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/fixtures.h"
#include "webserver/core/pool.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/services/registry.h"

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

// A server on <root>/wbem as this host's process on port 2301, whose registry is emptied when
// the test ends: the ground of the registry and extension-file tests.
class RegistryServer : public ::testing::Test {
 protected:
  sbxtest::TempRoot root;
  std::string base = root.root() + "/wbem";
  TestServer server{base};
  wscore::WBSOServer *s = server.get();

  void prepare(uint32_t configuration_id) {
    mkdir(base.c_str(), 0700);
    s->HostNetIp = htonl(INADDR_LOOPBACK);
    s->Port = 2301;
    s->ConfigFile = -1;
    s->ConfigurationId = configuration_id;
    snprintf(s->HostName, sizeof s->HostName, "here");
  }
  void TearDown() override {
    wscore::SectionLock lock(wscore::CS_SERVER, "test", __LINE__);
    wssvc::FreeAllIsapiReferences(s);
  }
};

}  // namespace wssvctest
