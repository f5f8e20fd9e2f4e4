// wbso_testhost - a small host of the web server library with an echo extension.
//
// SYNOPSIS
//   wbso_testhost [-p port] [-s range-start] [-e range-end] [-f flags] [-n name] [-d options]
//                 [-x extension-base] [-w document-root] [-S size] [-u url-base]
//
// OPTIONS
//   -p, -s, -e  Port, RangeStart and RangeEnd of the start-up record (0 = choose).
//   -f          start-up flags (decimal or 0x hex; default 0x2, which takes 2301 first, or 0
//               when -p, -s or -e is given, so that the port asked for is the one taken).
//   -S          the start-up record's Size word (default its real size; for tests of the check).
//   -n          server name (default "wbso_testhost").
//   -d          DebugOptions, e.g. "<i>" for a debug file without the console.
//   -x          ExtensionBase, the directory of the installed vltwbsd.ini.
//   -w          serve files for URLs outside /echo from this directory.
//   -u          the echo extension's URL base instead of /echo (the pages below keep their
//               names under it).
//
// The echo extension answers every URL under /echo with a text/plain body: the method, the
// URL and the query, one per line. /echo/slow answers after 300 ms, or after the milliseconds its
// query names (/echo/slow?5000). /echo/stats answers the server's active requests, the pools
// of its root and its port; /echo/big one MiB of a fixed byte pattern. /echo/shutdown and
// /echo/reconnect end the request with the shutdown and the reconnect result.
//
// FILES
//   $SBX_ROOT/var/spool/veltra/wbem   configuration base (ini/, cache/, homepage/).
//
// SIGNALS
//   SIGTERM, SIGINT   stop the server (WBSOShutdownHTTPServer) and exit 0; so does a request
//                     that signals the server's termination event.
//
// EXIT STATUS
//   0 after a stop; 2 for a bad option; otherwise the start-up's result code.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tools/wbsohost/docroot.h"
#include "tools/wbsohost/echo.h"
#include "webserver/core/connection.h"
#include "webserver/core/debug.h"
#include "webserver/core/isapi.h"
#include "webserver/core/pool.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_port.h"
#include "webserver/core/server_startup.h"
#include "webserver/services/registry.h"

namespace {

wscore::WBSOServer *server = nullptr;
int stop_pipe[2] = {-1, -1};

extern "C" void on_stop(int) {
  int saved = errno;
  char b = 1;
  if (write(stop_pipe[1], &b, 1) < 0) {
  }
  errno = saved;
}

bool number(const char *text, unsigned long max, unsigned long *out) {
  char *end = nullptr;
  errno = 0;
  unsigned long v = strtoul(text, &end, 0);
  if (errno || end == text || *end || v > max) return false;
  *out = v;
  return true;
}

std::string echo_base = "/echo";

// The byte pattern of /echo/big.
std::string big_body() {
  std::string body(1 << 20, '\0');
  for (size_t i = 0; i < body.size(); i++) body[i] = static_cast<char>(i * 131 % 251);
  return body;
}

uint32_t echo_proc(wscore::IsapiECB *ecb) {
  std::string body;
  const char *url = ecb->lpszPathInfo;
  // The page below the base, as "/echo/..." names it.
  std::string page = std::string("/echo") + (url + std::min(strlen(url), echo_base.size()));
  if (page == "/echo/stats") {
    wscore::WBSOServer *s = ecb->ConnID->Server;
    uint32_t active;
    {
      wscore::SectionLock lock(wscore::CS_SERVER, "host", __LINE__);
      active = s->ActiveRequests;
    }
    body = "active " + std::to_string(active) + "\npools " +
           std::to_string(wscore::VltWbsoPoolCount(s->PoolRoot)) + "\nport " +
           std::to_string(wscore::current_port(s)) + "\n";
  } else if (page.compare(0, 10, "/echo/slow") == 0) {
    // A query of digits asks for that many milliseconds instead (at most a minute).
    unsigned long ms = 300;
    if (!number(ecb->lpszQueryString, 60000, &ms)) ms = 300;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    body = "slow\n";
  } else if (page == "/echo/reconfigure") {
    ecb->ServerSupportFunction(ecb->ConnID, wscore::HSE_REQ_ISAPI_REGISTRATION, nullptr, nullptr,
                               nullptr);
    body = "reconfigured\n";
  } else if (page == "/echo/debugfile") {
    char path[300] = "";
    uint32_t size = sizeof path;
    ecb->ServerSupportFunction(ecb->ConnID, wscore::HSE_REQ_ISAPI_DEBUG, nullptr, &size, path);
    body = std::string(path) + "\n";
  } else if (page == "/echo/ecb") {
    body = wbsohost::echo_report(ecb);
  } else if (page == "/echo/big") {
    body = big_body();
  } else {
    body = std::string(ecb->lpszMethod) + "\n" + url + "\n" + ecb->lpszQueryString + "\n";
  }
  std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n";
  // The session cookie the server made for this request (code 2006), as a browser needs it.
  char cookie[512] = "";
  uint32_t room = sizeof cookie, needed = 0;
  ecb->ServerSupportFunction(ecb->ConnID, wscore::HSE_REQ_GET_COOKIE, &needed, &room, cookie);
  if (needed == 0 && cookie[0]) head += std::string("Set-Cookie: ") + cookie + "\r\n";
  head += "\r\n";
  std::string all = head + body;
  uint32_t n = static_cast<uint32_t>(all.size());
  ecb->WriteClient(ecb->ConnID, all.data(), &n, 0);
  if (page == "/echo/shutdown") return wscore::RESULT_SHUTDOWN_SERVER;
  if (page == "/echo/reconnect") return wscore::RESULT_RECONNECT;
  return 1;
}

int echo_terminate(uint32_t) {
  wscore::DebugPrint("echo: terminated\n");
  return 1;
}

int usage() {
  fprintf(stderr,
          "usage: wbso_testhost [-p port] [-s start] [-e end] [-f flags] [-n name] "
          "[-d options] [-x extension-base] [-w document-root] [-S size] [-u url-base]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  wscore::WBSOStartupConfig cfg{};
  cfg.Size.set(wscore::STARTUP_CONFIG_SIZE);
  snprintf(cfg.Name, sizeof cfg.Name, "wbso_testhost");
  int opt;
  unsigned long v;
  bool flags_given = false, port_given = false, serve_files = false;
  while ((opt = getopt(argc, argv, "p:s:e:f:n:d:x:S:w:u:")) != -1) {
    switch (opt) {
      case 'p':
        if (!number(optarg, 65535, &v)) return usage();
        cfg.Port.set(static_cast<uint16_t>(v));
        port_given = true;
        break;
      case 's':
        if (!number(optarg, 65535, &v)) return usage();
        cfg.RangeStart.set(static_cast<uint16_t>(v));
        port_given = true;
        break;
      case 'e':
        if (!number(optarg, 65535, &v)) return usage();
        cfg.RangeEnd.set(static_cast<uint16_t>(v));
        port_given = true;
        break;
      case 'f':
        if (!number(optarg, 0xFFFFFFFFul, &v)) return usage();
        cfg.Flags.set(static_cast<uint32_t>(v));
        flags_given = true;
        break;
      case 'S':
        if (!number(optarg, 0xFFFFFFFFul, &v)) return usage();
        cfg.Size.set(static_cast<uint32_t>(v));
        break;
      case 'n':
        snprintf(cfg.Name, sizeof cfg.Name, "%s", optarg);
        break;
      case 'd':
        snprintf(cfg.DebugOptions, sizeof cfg.DebugOptions, "%s", optarg);
        break;
      case 'x':
        snprintf(cfg.ExtensionBase, sizeof cfg.ExtensionBase, "%s", optarg);
        break;
      case 'u':
        if (optarg[0] != '/') return usage();
        echo_base = optarg;
        break;
      case 'w':
        wbsohost::set_document_root(optarg);
        serve_files = true;
        break;
      default:
        return usage();
    }
  }
  if (optind != argc) return usage();
  if (!flags_given && !port_given) cfg.Flags.set(wscore::STARTUP_PRIMARY_PORT);
  if (pipe2(stop_pipe, O_CLOEXEC) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  int rc = wscore::WBSOStartupHTTPServer(&cfg, &server);
  if (rc != 0) {
    fprintf(stderr, "wbso_testhost: start-up failed: %d\n", rc);
    return rc;
  }
  wssvc::WBSOIsapiExtension echo{};
  echo.Size = sizeof echo;
  snprintf(echo.Name, sizeof echo.Name, "%s", echo_base.c_str());
  echo.HttpExtensionProc = echo_proc;
  echo.TerminateExtension = echo_terminate;
  echo.PropertiesCount = 3;
  echo.Properties = wbsohost::echo_properties;
  if (wssvc::WBSORegisterIsapiExtension(server, &echo) != 0) return 1;
  if (serve_files && !wbsohost::register_files(server)) return 1;
  // A request that ends with a shutdown result releases the host as a signal would.
  std::thread([] {
    wscore::WBSOWaitForShutdown(server);
    on_stop(0);
  }).detach();
  printf("listening %u\n", static_cast<unsigned>(wscore::current_port(server)));
  fflush(stdout);
  char b;
  while (read(stop_pipe[0], &b, 1) < 0 && errno == EINTR) {
  }
  wscore::WBSOShutdownHTTPServer(server);
  return 0;
}
