// sbxwebd - the web agent: a web server whose own extension renders pages of live SNMP data
//
// SYNOPSIS
//   sbxwebd [-c seconds] [-z]
//
// OPTIONS
//   -c seconds  cache period of the SNMP data shown in pages; 0 asks the agents for every page.
//   -z          send a page generated earlier (in html_data) when it exists, after the access
//               check of the request.
//   Each option taken is echoed on standard output.
//
// FILES
//   $SBX_ROOT/opt/veltra/webagent: the extension directory; webagent.ini and *.dgp (data
//   groups), component *.ini files, VltWebMib.bin and *mib.bin (compiled MIBs), vltwbsd.ini
//   (the server's first accounts), the server's pages; webagent/<lang>/ the agent's
//   templates, html_data/ the generated pages (mode 0700), sysgen/webagent.log the start-up log
//   (emptied at each start) and the merged help.
//   $SBX_ROOT/var/spool/veltra/wbem: the server's configuration base (VLTWBSD.ACL, EX*.CFG, ...).
//   snmpd.conf along $SNMPCONFPATH: the local community; the first accepted rocommunity or
//   rwcommunity line counts, and only an rwcommunity lets the forms set values.
//
// ENVIRONMENT
//   SBX_ROOT       prefix of every path above (default: none).
//   SBX_SNMP_PEER  the master agent asked, "host" or "host:port" (default 127.0.0.1).
//   SBX_WEB_PORT   listen on exactly this TCP port; without it the server takes 2301, or the
//                  first free port of 49400-49500 when 2301 is taken.
//
// SIGNALS
//   SIGINT, SIGTERM  stop: the server, then the agent's data; "Done" is logged and the
//                    daemon exits 0. SIGUSR1 switches the page road's trace lines on and off.
//   SIGHUP           ignored.
//
// EXIT STATUS
//   The starting process exits 0 once the daemon serves, 1 after a usage error ("Usage:
//   webagent"), when no snmpd.conf community is found ("Failed to initialize WEB Agent.") or
//   when the server cannot start; nothing is left running then.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <optional>

#include "runtime/log.h"
#include "webagent/AgentDaemon.h"
#include "webagent/Extension.h"
#include "webagent/HTTPServer.h"
#include "webagent/MessageTable.h"
#include "webagent/ShutdownThread.h"

namespace {

constexpr int MALLOC_ARENAS = 2;

[[noreturn]] void fail_start(int message_id) {
  if (message_id != 0) rt::agentlog_printf("%s\n", wa::LoadString(message_id).c_str());
  wa::ReportStart(false);
  exit(1);
}

// The server runs inside the HTTPServer's construction. However it ends (a failed start, a
// request that asked the server to stop), the shutdown thread then stops everything and exits.
[[noreturn]] void serve() {
  const wa::ExtensionEntryPoints entries{wa::GetExtensionVersion, wa::HttpExtensionProc,
                                         wa::TerminateExtension};
  auto started = [](bool running) {
    if (!running) rt::agentlog_printf("%s\n", wa::LoadString(wa::IDS_SERVER_NO_START).c_str());
    wa::ReportStart(running);
    if (!running) wa::SignalShutdown(0);
  };
  std::optional<wa::HTTPServer> server;
  try {
    server.emplace(wa::LoadPath(wa::IDS_DEFAULT_ROOT), entries, started);
  } catch (const std::exception &) {
    started(false);
  }
  wa::SignalShutdown(0);
  for (;;) pause();
}

}  // namespace

int main(int argc, char **argv) {
  // Every connection has a thread of its own: glibc would give each of the many threads of a
  // busy moment an arena (up to eight per core), and each arena keeps the memory its threads
  // freed. Two arenas keep the memory of a busy moment for reuse by the next.
  (void)mallopt(M_ARENA_MAX, MALLOC_ARENAS);
  signal(SIGHUP, SIG_IGN);
  (void)rt::agentlog_init(argv[0]);  // the usage line is a log line too
  wa::process_command_line(argc, argv);
  wa::BecomeDaemon();
  (void)rt::agentlog_init(argv[0]);  // the daemon's own process id
  rt::agentlog_printf("Started Veltra Web Agent\n");
  if (!wa::InitShutdownLock() || !wa::StartShutdownThread(wa::UninitializeAgent) ||
      wa::InstallSignalHandlers() != 0)
    fail_start(0);
  if (!wa::InitializeAgent()) {
    wa::UninitializeAgent();  // what the start-up had built before it failed
    fail_start(wa::IDS_AGENT_NOT_INIT);
  }
  serve();
}
