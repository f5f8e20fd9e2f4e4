// A server record for the client tests: configuration base and cache directory under a
// temporary root, this host at 127.0.0.1, and a short client deadline restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/fixtures.h"
#include "tests/webserver/services/support.h"
#include "tests/webserver/services/token_support.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/user_options.h"

namespace wssvctest {

class ClientFixture : public ::testing::Test {
 protected:
  ClientFixture() : base_(tr_.root() + "/wbem"), server_(base_) {
    sbxtest::mkdirs(base_ + "/cache");
    chmod(base_.c_str(), 0700);
    wscore::WBSOServer *s = server_.get();
    s->CacheDirectory = wscore::DuplicatePoolString(&s->PoolRoot, &s->PoolGroup,
                                                    (base_ + "/cache").c_str(), "test", __LINE__);
    s->HostNetIp = LOOPBACK_IP;
    s->WBEMPort = 2301;
    wscore::user_settings().ClientTimeoutSeconds = 5;
  }
  ~ClientFixture() override { wscore::user_settings().ClientTimeoutSeconds = 30; }

  wscore::WBSOServer *s() { return server_.get(); }
  const std::string &base() const { return base_; }
  std::string url(uint16_t port, const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

 private:
  sbxtest::TempRoot tr_;
  std::string base_;
  TestServer server_;
};

}  // namespace wssvctest
