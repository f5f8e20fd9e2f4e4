/*
 * Starts and stops whole servers, first as child processes running a test host and then inside the
 * test process. The child tests talk to the reported port over HTTP, end the host by a signal or
 * through /echo/shutdown, and judge it by its exit status and debug file. The in-process tests
 * call the entry points directly, so they can look into the server record and run two servers side
 * by side. Tests that rely on the fixed default ports take a lock first; the others ask for a free
 * port.
 */
#include "webserver/core/server_startup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/webserver/core/testhost.h"
#include "webserver/core/server.h"

namespace {

using wbsotest::Host;
using wbsotest::start_host;

// A port of its own keeps the host off the fixed ports, so these tests need no DefaultPortLock.
std::vector<std::string> own_ports(int port) {
  return {"-f", "0", "-p", std::to_string(port), "-d", "<i>"};
}

TEST(Startup, RecordOfWrongSizeOrWithoutNameIsRefusedAndCreatesNothing) {
  for (const char *size : {"1578", "1580"}) {
    SCOPED_TRACE(size);
    Host h = start_host({"-S", size, "-d", "<i>"});
    // Port 0 means that the host did not get as far as serving.
    EXPECT_EQ(h.port, 0);
    int status = h.child.wait(5000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), wscore::WBSO_BAD_RECORD);
    EXPECT_TRUE(h.root->suite_made().empty());
  }
  sbxtest::TempRoot root;
  wscore::WBSOStartupConfig cfg{};
  // The size is right this time and the name stays empty, so only the name can be the reason for
  // the refusal.
  cfg.Size.set(wscore::STARTUP_CONFIG_SIZE);
  // Any value but null will do: the refused call has to overwrite it with null.
  wscore::WBSOServer *server = reinterpret_cast<wscore::WBSOServer *>(1);
  EXPECT_EQ(wscore::WBSOStartupHTTPServer(&cfg, &server), wscore::WBSO_BAD_RECORD);
  EXPECT_EQ(server, nullptr);
  EXPECT_TRUE(root.suite_made().empty());
}

TEST(Startup, CreatesTheConfigurationBaseAndReservesAProcessNumber) {
  Host h = start_host(own_ports(sbxtest::free_port(false)));
  ASSERT_NE(h.port, 0);
  for (const char *dir : {"", "/ini", "/cache", "/homepage"})
    EXPECT_TRUE(sbxtest::file_exists(h.wbem() + dir)) << dir;
  int ex_files = 0;
  if (DIR *d = opendir(h.wbem().c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      // EX, six characters and .CFG make 2 + 6 + 4 = 12. One such file means that one process
      // number was reserved.
      if (n.size() == 12 && n.substr(0, 2) == "EX" && n.substr(8) == ".CFG") ex_files++;
    }
    closedir(d);
  }
  EXPECT_EQ(ex_files, 1);
  std::string debug = h.debug_text();
  EXPECT_NE(debug.find("WBSOName: wbso_testhost"), std::string::npos);
  EXPECT_NE(debug.find("["), std::string::npos);
  EXPECT_NE(debug.find("w]: started"), std::string::npos);
}

TEST(Startup, SigtermStopsWithinThreeSecondsWithTheShutdownLines) {
  Host h = start_host(own_ports(sbxtest::free_port(false)));
  ASSERT_NE(h.port, 0);
  ASSERT_NE(wbsotest::http_get(h.port, "/echo/a").find("200 OK"), std::string::npos);
  auto t0 = std::chrono::steady_clock::now();
  // A sanitized build runs slower and gets 10 s to stop; the limit of three seconds holds only for
  // a plain one.
  int status = h.child.stop(SIGTERM, wbsotest::sanitized() ? 10000 : 3000);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  if (!wbsotest::sanitized()) {
    EXPECT_LT(ms, 3000);
  }
  std::string debug = h.debug_text();
  size_t at = 0;
  for (const char *line :
       {"w]: entering shutdown\n", "w]: /echo->Termination\n", "WBSOConnection[-1w]: shutdown\n",
        "w]: release resources\n", "WBSOShutdownHTTPServer[-]: decrease instance\n",
        "WBSOShutdownHTTPServer[-]: debug off\n"}) {
    // Each search begins at the last match, so the lines must come in this order. A missing line
    // leaves the position alone, and the lines after it are still checked.
    size_t found = debug.find(line, at);
    EXPECT_NE(found, std::string::npos) << line;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(wbsotest::connect_to(h.port), -1);
}

TEST(Startup, SigtermWhileAClientHoldsAConnection) {
  Host h = start_host(own_ports(sbxtest::free_port(false)));
  ASSERT_NE(h.port, 0);
  int idle = wbsotest::connect_to(h.port);
  ASSERT_GE(idle, 0);
  // Without this wait the signal could arrive before the server has accepted the idle connection,
  // and the test would prove nothing about it.
  ASSERT_TRUE(sbxtest::eventually([&] {  // the idle connection and the stats request
    return wbsotest::stat_value(wbsotest::http_get(h.port, "/echo/stats"), "active") == 2;
  }));
  int status = h.child.stop(SIGTERM, wbsotest::sanitized() ? 10000 : 3000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(wbsotest::read_all(idle, 1000), "");  // closed by the server, no answer
  close(idle);
}

TEST(Startup, ShutdownResultEndsAServerOffThePrimaryPort) {
  Host h = start_host(own_ports(sbxtest::free_port(false)));
  ASSERT_NE(h.port, 0);
  EXPECT_NE(wbsotest::http_get(h.port, "/echo/shutdown").find("200 OK"), std::string::npos);
  // No signal is sent here: the process has to end by itself once it has answered.
  int status = h.child.wait(5000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The fixed ports 2301 and 49400 are shared by every test program: one at a time.
TEST(Startup, PrimaryPortThenFirstAlternateWhileItIsHeldThenBackToPrimary) {
  wbsotest::DefaultPortLock lock;
  // Occupying 2301 from the test forces the host on to the first range.
  int held = wbsotest::hold_port(2301);
  if (held < 0) GTEST_SKIP() << "port 2301 is in use by another program";
  {
    // The first free port of the first range: 49400 unless another program holds it.
    int probe = wbsotest::hold_port(49400);
    bool first_free = probe >= 0;
    // The probe must be closed before the host starts, or it would itself keep the host off 49400.
    if (probe >= 0) close(probe);
    Host h = start_host({"-d", "<i>"});
    if (first_free) {
      EXPECT_EQ(h.port, 49400);
    }
    EXPECT_GE(h.port, 49400);
    EXPECT_LE(h.port, 49500);
    EXPECT_NE(wbsotest::http_get(h.port, "/echo/x").find("200 OK"), std::string::npos);
  }
  close(held);
  int probe = wbsotest::hold_port(2301);
  if (probe < 0) GTEST_SKIP() << "port 2301 was taken by another program meanwhile";
  close(probe);
  Host h = start_host({"-d", "<i>"});
  EXPECT_EQ(h.port, 2301);
  EXPECT_NE(wbsotest::http_get(2301, "/echo/x").find("200 OK"), std::string::npos);
  // The shutdown result does not end the main server process.
  EXPECT_NE(wbsotest::http_get(2301, "/echo/shutdown").find("200 OK"), std::string::npos);
  // The same request ends a host on any other port, as the test before this one shows; here it
  // must go on answering.
  EXPECT_TRUE(h.child.running());
  EXPECT_NE(wbsotest::http_get(2301, "/echo/y").find("200 OK"), std::string::npos);
}

TEST(Startup, SecondRangeFlagNeverTakesThePrimaryPort) {
  wbsotest::DefaultPortLock lock;
  // No port is given, so the host chooses among the default ones; the bounds below are those of
  // the second range.
  Host h = start_host({"-f", "0x6", "-d", "<i>"});
  EXPECT_GE(h.port, 49501);
  EXPECT_LE(h.port, 49600);
}

}  // namespace

namespace wscore {
namespace {

// Servers started inside the test process, each on a port of its own.
struct InProcess : ::testing::Test {
  // Built before the test body and destroyed after it, so a server is started and shut down within
  // the same temporary root.
  sbxtest::TempRoot root;
  WBSOStartupConfig record(const char *name) {
    WBSOStartupConfig cfg{};
    cfg.Size.set(STARTUP_CONFIG_SIZE);
    snprintf(cfg.Name, sizeof cfg.Name, "%s", name);
    snprintf(cfg.DebugOptions, sizeof cfg.DebugOptions, "<i>");
    cfg.Port.set(static_cast<uint16_t>(sbxtest::free_port(false)));
    return cfg;
  }
};

TEST(ServerRecord, EntryPointsTakeOnlyARecordOfThisBuild) {
  // This record is filled by hand and never started, so its Size field alone decides whether the
  // entry points serve or refuse it.
  auto record = std::make_unique<WBSOServer>();
  snprintf(record->SystemName, sizeof record->SystemName, "host");
  record->StackSize = DEFAULT_STACK_SIZE;
  record->Size = 916;  // the figure of another build
  EXPECT_STREQ(WBSOGetSystemName(record.get()), "");
  EXPECT_EQ(WBSOUninstall(record.get(), nullptr, 0), 12);
  // A refused call changes nothing and reports nothing, so the stack size is read back to see it.
  WBSOSetIsapiStackSize(record.get(), 2 * DEFAULT_STACK_SIZE);
  EXPECT_EQ(record->StackSize, DEFAULT_STACK_SIZE);
  record->Size = sizeof(WBSOServer);
  EXPECT_STREQ(WBSOGetSystemName(record.get()), "host");
  WBSOSetIsapiStackSize(record.get(), 2 * DEFAULT_STACK_SIZE);
  EXPECT_EQ(record->StackSize, 2 * DEFAULT_STACK_SIZE);
}

TEST_F(InProcess, SecondServerSharesTheDebugFileAndOutlivesTheFirst) {
  WBSOStartupConfig a = record("first"), b = record("second");
  WBSOServer *first = nullptr, *second = nullptr;
  ASSERT_EQ(WBSOStartupHTTPServer(&a, &first), 0);
  ASSERT_EQ(WBSOStartupHTTPServer(&b, &second), 0);
  std::string cache = root.suite() + "/var/spool/veltra/wbem/cache";
  EXPECT_EQ(wbsotest::count_entries(cache), 1);  // one debug file for the process
  WBSOShutdownHTTPServer(first);
  // Nothing is registered for this path. The 404 itself is the proof that the second server still
  // answers after the first has gone.
  EXPECT_NE(wbsotest::http_get(b.Port.get(), "/nothing").find("404"), std::string::npos);
  WBSOShutdownHTTPServer(second);
  std::string text;
  // The debug file's name is not known here, so the text of every entry not starting with a dot is
  // joined.
  if (DIR *d = opendir(cache.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') text += sbxtest::read_file(cache + "/" + e->d_name);
    closedir(d);
  }
  size_t first_off = text.find("debug off");
  EXPECT_NE(first_off, std::string::npos);
  EXPECT_EQ(text.find("debug off", first_off + 1), std::string::npos);  // only the last one
  // Each shutdown writes "decrease instance", but only the one that ends the last instance writes
  // "debug off". So two decreases are expected, the first of them before the single "debug off".
  size_t decrease = text.find("decrease instance");
  EXPECT_LT(decrease, first_off);
  EXPECT_NE(text.find("decrease instance", decrease + 1), std::string::npos);
}

TEST_F(InProcess, StackSizeAndUninstall) {
  WBSOStartupConfig cfg = record("own");
  WBSOServer *s = nullptr;
  ASSERT_EQ(WBSOStartupHTTPServer(&cfg, &s), 0);
  WBSOSetIsapiStackSize(s, 65536);
  EXPECT_EQ(s->StackSize, 65536u);
  // An odd size is stored as given, without rounding.
  WBSOSetIsapiStackSize(s, 65537);
  EXPECT_EQ(s->StackSize, 65537u);
  EXPECT_EQ(WBSOUninstall(nullptr, nullptr, 0), 12);
  uint32_t flags = s->Flags;
  // A name that does not match is no error: the result is 0 and the flags stay as they were. "OWN"
  // below does match "own", so case is ignored.
  EXPECT_EQ(WBSOUninstall(s, "someone-else", 1), 0);
  EXPECT_EQ(s->Flags, flags);
  EXPECT_EQ(WBSOUninstall(s, "OWN", 1), 0);
  // The call marks the running server with these two flags; it still has to be shut down in the
  // usual way.
  EXPECT_TRUE(s->Flags & SERVER_REMOVE_RECORD);
  EXPECT_TRUE(s->Flags & SERVER_DELETE_BASE);
  EXPECT_STREQ(WBSOGetSystemName(s), s->SystemName);
  WBSOShutdownHTTPServer(s);
}

TEST_F(InProcess, ListenFailureShutsTheHalfBuiltServerDown) {
  WBSOStartupConfig cfg = record("busy");
  int held = wbsotest::hold_port(cfg.Port.get());
  ASSERT_GE(held, 0);
  // The range is the held port alone, so the walk has nowhere else to go and start-up must fail.
  cfg.RangeStart.set(cfg.Port.get());
  cfg.RangeEnd.set(cfg.Port.get());
  WBSOServer *s = reinterpret_cast<WBSOServer *>(1);
  EXPECT_EQ(WBSOStartupHTTPServer(&cfg, &s), EADDRINUSE);
  // A failed start-up hands back null, so the caller has no server to shut down.
  EXPECT_EQ(s, nullptr);
  close(held);
  // The instance count went back: a new start-up works as the first one of the process did.
  WBSOStartupConfig again = record("again");
  ASSERT_EQ(WBSOStartupHTTPServer(&again, &s), 0);
  WBSOShutdownHTTPServer(s);
}

}  // namespace
}  // namespace wscore
