// An in-process server with one extension whose request entry point runs the test's code with
// the control block, on a request parsed from raw bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tests/webserver/core/http_fixture.h"
#include "webserver/core/isapi.h"
#include "webserver/services/registry.h"

namespace isapitest {

inline std::function<uint32_t(wscore::IsapiECB *)> &probe() {
  static std::function<uint32_t(wscore::IsapiECB *)> f;
  return f;
}

inline uint32_t probe_proc(wscore::IsapiECB *ecb) { return probe() ? probe()(ecb) : 0; }

class IsapiFixture : public httptest::HttpFixture {
 public:
  // Registers "/x" (directory base, flags) and any further extensions the test adds.
  explicit IsapiFixture(uint32_t flags = 0, const std::string &base = "") {
    add_extension("/x", flags, base.empty() ? root().root() : base);
  }
  ~IsapiFixture() {
    probe() = nullptr;
    wssvc::FreeAllIsapiReferences(server());
  }

  void add_extension(const char *name, uint32_t flags, const std::string &base,
                     wssvc::WBSOProperty *properties = nullptr, uint32_t count = 0) {
    wssvc::WBSOIsapiExtension e{};
    e.Size = sizeof e;
    snprintf(e.Name, sizeof e.Name, "%s", name);
    snprintf(e.UrlBase, sizeof e.UrlBase, "%s", base.c_str());
    e.Flags = flags;
    e.HttpExtensionProc = probe_proc;
    e.Properties = properties;
    e.PropertiesCount = count;
    ASSERT_EQ(wssvc::WBSORegisterIsapiExtension(server(), &e), 0);
  }

  // Runs the raw request with body as the extension's code; what the server wrote.
  std::string run(const std::string &request, std::function<uint32_t(wscore::IsapiECB *)> body) {
    probe() = std::move(body);
    parse(request);
    return written();
  }
};

}  // namespace isapitest
