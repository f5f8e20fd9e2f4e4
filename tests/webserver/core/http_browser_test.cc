// A real browser against the test host: headless Chromium loads what the echo extension, a
// file and the default response page serve. Skipped where /usr/bin/chromium is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/webserver/core/http_fixture.h"
#include "tests/webserver/core/testhost.h"

namespace {

constexpr const char *CHROMIUM = "/usr/bin/chromium";

// The DOM Chromium builds for url, "" when it could not run.
std::string dump_dom(const sbxtest::TempRoot &root, const std::string &url) {
  std::string cmd = std::string("timeout 60 ") + CHROMIUM +
                    " --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions"
                    " --user-data-dir=" +
                    root.root() + "/chromium --dump-dom '" + url + "' 2>/dev/null";
  return httptest::command_output(cmd);
}

TEST(HttpBrowser, ChromiumLoadsEchoFileAndDefaultPage) {
  if (access(CHROMIUM, X_OK) != 0) GTEST_SKIP() << CHROMIUM << " is not installed";
  auto root = std::make_unique<sbxtest::TempRoot>(false);
  root->write(
      "www/page.htm",
      "<html><head><title>Browser page</title></head><body><p id=x>served</p></body></html>");
  std::string www = root->root() + "/www";
  wbsotest::Host h = wbsotest::start_host(
      {"-f", "0", "-p", std::to_string(sbxtest::free_port(false)), "-w", www}, std::move(root));
  ASSERT_NE(h.port, 0);
  std::string base = "http://127.0.0.1:" + std::to_string(h.port);

  std::string echo = dump_dom(*h.root, base + "/echo/browser?x=1");
  EXPECT_NE(echo.find("GET\n/echo/browser\nx=1"), std::string::npos) << echo;

  std::string page = dump_dom(*h.root, base + "/page.htm");
  EXPECT_NE(page.find("<p id=\"x\">served</p>"), std::string::npos) << page;

  std::string missing = dump_dom(*h.root, base + "/missing.htm");
  EXPECT_NE(missing.find("Device Home"), std::string::npos) << missing;
  EXPECT_NE(missing.find("Veltra HTTP Server Version"), std::string::npos);
}

}  // namespace
