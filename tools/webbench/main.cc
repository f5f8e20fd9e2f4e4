// sbxwebbench - the web agent's pages against a static file, the SNMP GETs behind them and nginx
//
// SYNOPSIS
//   sbxwebbench [seconds [pages]]
//
// DESCRIPTION
//   Starts, under a temporary root, snmpd with the router module and the peer manager (the SNMP
//   road's stage) and sbxwebd on a free port, with a benchmark page of the agent: a table of
//   the seven system objects and vltHoPhysicalMemorySize, readable without a login, about 4 KB
//   rendered. Then, in one run:
//   (a) with the agent's data cached (sbxwebd -c 3600), wrk's rate of the page against the rate
//       of a static file of the same size served by the same sbxwebd (seconds each, default 10,
//       50 clients, every connection closed);
//   (b) with nothing cached (sbxwebd -c 0), the time of pages (default 500) asked one after the
//       other against the time of the GETs they need, done one after the other by the net-snmp
//       library in one loop (snmpd's own GET counter shows the page's GETs); ten blocks of
//       pages alternate with ten blocks of GETs, of the same page without its values (the
//       template's road alone) and of (a)'s static file (a request without a page);
//   (c) the static file against nginx serving a file of the same size, by
//       tools/httpbench/httpbench.sh (printed first);
//   (d) sbxwebd's resident memory after (a)'s load.
//   Needs wrk and nginx (apt-get install wrk nginx).
//
// EXIT STATUS
//   0 after a run, 1 when something did not start or a request failed.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/roadbench/stage.h"
#include "tools/webbench/web.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char *const PAGE_OIDS[] = {
    ".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.2.0",
    ".1.3.6.1.2.1.1.3.0", ".1.3.6.1.2.1.1.4.0",
    ".1.3.6.1.2.1.1.5.0", ".1.3.6.1.2.1.1.6.0",
    ".1.3.6.1.2.1.1.7.0", ".1.3.6.1.4.1.94761.11.2.13.1.0"};  // and vltHoPhysicalMemorySize
const char *const IN_GET_REQUESTS = ".1.3.6.1.2.1.11.15.0";   // snmpInGetRequests
const char *const PAGE = "/webagent/webagent/bench.tpl";
const char *const TEXT_PAGE = "/webagent/webagent/benchtext.tpl";  // the page without its values
const char *const STATIC = "/bench.htm";
const long BLOCKS = 10;  // (b) alternates this many blocks of each of its four kinds

// The benchmark page at path, with its values' tags or without them.
bool write_page(const std::string &path, bool values) {
  std::ofstream page(path);
  page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\">"
          "<title>System</title></head>\n<body>\n<table>\n";
  for (const char *tag : {"sysDescr", "sysObjectID", "sysUpTime", "sysContact", "sysName",
                          "sysLocation", "sysServices", "vltHoPhysicalMemorySize"}) {
    page << "<tr><th>" << tag << "</th><td id=\"" << tag << "\">";
    if (values) page << "<!" << tag << ">";
    page << "</td></tr>\n";
  }
  page << "</table>\n";
  // The rest of a page of ordinary size: text around the values.
  for (int i = 0; i < 36; i++)
    page << "<p>Line " << i << " of the text that a page shows around its values.</p>\n";
  page << "</body>\n</html>\n";
  return page.good();
}

// The agent's files as make run installs them, with groups of the benchmark's own that anyone
// may read, and the benchmark pages.
bool install_agent(const std::string &bin, const std::string &agent_dir) {
  std::error_code ec;
  fs::create_directories(agent_dir, ec);
  fs::copy(bin + "/../data", agent_dir,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  for (const auto &f : fs::directory_iterator(agent_dir))
    if (f.path().extension() == ".dgp") fs::remove(f.path(), ec);
  std::ofstream(agent_dir + "/webagent.ini")
      << "[Default]\nread=1\nwrite=0\n\n[Groups]\nMemory=\n\n[Memory]\nread=1\nwrite=0\n"
         "vltHoMemory\n";
  return write_page(agent_dir + "/webagent/eng/bench.tpl", true) &&
         write_page(agent_dir + "/webagent/eng/benchtext.tpl", false);
}

// The daemon's start with the cache period; its pid, or -1.
pid_t start_webd(roadbench::Stage &stage, const std::string &bin, int port, const char *cache) {
  setenv("SBX_WEB_PORT", std::to_string(port).c_str(), 1);
  setenv("SNMPCONFPATH", stage.root().c_str(), 1);
  setenv("SBX_SNMP_PEER", stage.address().c_str(), 1);
  pid_t pid = stage.start_daemon(bin + "/sbxwebd", {"-c", cache}, stage.root() + "/webd.log");
  for (int i = 0; pid > 0 && i < 200 && webbench::fetch(port, "/").status != 200; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return pid;
}

void stop_webd(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 200 && kill(pid, 0) == 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (kill(pid, 0) == 0) kill(pid, SIGKILL);
}

long resident_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// The seconds that count requests of path take one after the other; failed counts the answers
// other than 200.
double fetch_loop(int port, const char *path, long count, long &failed) {
  auto t0 = Clock::now();
  for (long i = 0; i < count; i++)
    if (webbench::fetch(port, path).status != 200) failed++;
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A GET of each OID, rounds times; the seconds taken, or -1 when one failed.
double get_loop(netsnmp_session *s, const std::vector<std::string> &oids, long rounds) {
  std::vector<std::vector<oid>> names;
  for (const auto &dotted : oids) {
    oid name[MAX_OID_LEN];
    size_t len = MAX_OID_LEN;
    if (read_objid(dotted.c_str(), name, &len) == 0) return -1;
    names.emplace_back(name, name + len);
  }
  auto t0 = Clock::now();
  for (long r = 0; r < rounds; r++)
    for (const auto &name : names) {
      netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_GET);
      snmp_add_null_var(pdu, name.data(), name.size());
      netsnmp_pdu *response = nullptr;
      // An object snmpd lacks is answered like any other; the page asks for it all the same.
      bool ok = snmp_synch_response(s, pdu, &response) == STAT_SUCCESS && response != nullptr &&
                response->errstat == SNMP_ERR_NOERROR && response->variables != nullptr;
      if (response != nullptr) snmp_free_pdu(response);
      if (!ok) return -1;
    }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// snmpd's count of GET requests received, or -1.
long get_requests(netsnmp_session *s) {
  oid name[MAX_OID_LEN];
  size_t len = MAX_OID_LEN;
  if (read_objid(IN_GET_REQUESTS, name, &len) == 0) return -1;
  netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_GET);
  snmp_add_null_var(pdu, name, len);
  netsnmp_pdu *response = nullptr;
  long n = -1;
  if (snmp_synch_response(s, pdu, &response) == STAT_SUCCESS && response != nullptr &&
      response->variables != nullptr && response->variables->type == ASN_COUNTER)
    n = static_cast<long>(*response->variables->val.integer);
  if (response != nullptr) snmp_free_pdu(response);
  return n;
}

std::string dir_of(const char *argv0) {
  std::string p = argv0;
  std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

int fail(const std::string &what) {
  std::fprintf(stderr, "sbxwebbench: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10;
  long pages = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 500;
  if (argc > 3 || seconds <= 0 || seconds > 3600 || pages <= 0 || pages > 1000000)
    return fail("usage: sbxwebbench [seconds [pages]]");
  const std::string bin = dir_of(argv[0]);
  roadbench::Stage stage(bin, bin + "/../lib");
  if (!stage.error().empty()) return fail(stage.error());
  const std::string agent_dir = stage.root() + "/suite/opt/veltra/webagent";
  if (!install_agent(bin, agent_dir)) return fail("cannot install the agent's files");
  const int port = webbench::free_tcp_port();

  // (a) and (d): the cached page and the static file of its size, on one server.
  pid_t webd = start_webd(stage, bin, port, "3600");
  if (webd <= 0) return fail("sbxwebd did not start; see " + stage.root() + "/webd.log");
  webbench::Reply page = webbench::fetch(port, PAGE);
  if (page.status != 200 || page.body.find("id=\"sysDescr\">") == std::string::npos) {
    stop_webd(webd);
    return fail("the benchmark page failed: " + page.head + page.body.substr(0, 400));
  }
  const size_t bytes = page.body.size();
  std::ofstream(agent_dir + "/bench.htm") << std::string(bytes, 'x');
  if (webbench::fetch(port, STATIC).body.size() != bytes) {
    stop_webd(webd);
    return fail("the static file is not served");
  }
  long rss_start = resident_kb(webd);
  double cached = webbench::wrk_rate(port, PAGE, seconds);
  double file = webbench::wrk_rate(port, STATIC, seconds);
  long rss_after = resident_kb(webd);
  std::printf("benchmark page: %zu bytes, %zu SNMP objects\n", bytes, std::size(PAGE_OIDS));
  std::printf("(a) cached page  : %8.0f pages/s (sbxwebd -c 3600, wrk, %ld s, 50 clients)\n",
              cached, seconds);
  std::printf("    static file  : %8.0f requests/s (the same size, the same server)\n", file);
  if (file > 0) std::printf("    ratio        : %.2f\n", cached / file);
  std::printf("(d) sbxwebd resident: %ld kB at the start of (a), %ld kB after it\n", rss_start,
              rss_after);
  // (c): the same static file against nginx, measured as the test host's benchmark does.
  std::printf("(c) the static file against nginx (tools/httpbench/httpbench.sh):\n");
  std::fflush(stdout);
  std::string cmd = "BENCH_SECONDS=" + std::to_string(seconds) +
                    " BENCH_FILE_BYTES=" + std::to_string(bytes) +
                    " BENCH_URL=http://127.0.0.1:" + std::to_string(port) + STATIC +
                    " sh " SBX_SOURCE_DIR "/tools/httpbench/httpbench.sh " + bin + "/..";
  bool nginx_ok = std::system(cmd.c_str()) == 0;
  stop_webd(webd);

  // (b): nothing cached; the page's GETs as snmpd counts them.
  netsnmp_session *s = roadbench::open_client(stage.address(), "sbxwebbench");
  if (s == nullptr) return fail("snmp_open failed");
  webd = start_webd(stage, bin, port, "0");
  if (webd <= 0) return fail("sbxwebd -c 0 did not start");
  for (int i = 0; i < 20; i++) (void)webbench::fetch(port, PAGE);  // warm
  // Blocks of pages alternate with blocks of the same rounds of GETs, so that both meet the
  // same load on a shared machine.
  std::vector<std::string> oids(std::begin(PAGE_OIDS), std::end(PAGE_OIDS));
  double page_seconds = 0;
  double gets_seconds = 0;
  double text_seconds = 0;
  double file_seconds = 0;
  long counted = 0;
  long failed = 0;
  for (long done = 0; done < pages && failed == 0 && gets_seconds >= 0;) {
    long block = std::min(pages - done, std::max(pages / BLOCKS, 1L));
    long before = get_requests(s);
    page_seconds += fetch_loop(port, PAGE, block, failed);
    counted += get_requests(s) - before - 1;  // the counter's own GET
    double gets = get_loop(s, oids, block);
    gets_seconds = gets < 0 ? -1 : gets_seconds + gets;
    text_seconds += fetch_loop(port, TEXT_PAGE, block, failed);
    file_seconds += fetch_loop(port, STATIC, block, failed);
    done += block;
  }
  stop_webd(webd);
  snmp_close(s);
  if (failed > 0) return fail(std::to_string(failed) + " requests of (b) failed");
  if (gets_seconds <= 0) return fail("a GET of the page's objects failed");

  std::printf("(b) uncached page: %8.3f ms each (sbxwebd -c 0, %ld one after the other)\n",
              page_seconds * 1000 / pages, pages);
  std::printf(
      "    its GETs     : %8.3f ms each page (%zu GETs by net-snmp; snmpd counted %.2f "
      "per page)\n",
      gets_seconds * 1000 / pages, oids.size(), static_cast<double>(counted) / pages);
  std::printf("    ratio        : %.2f\n", page_seconds / gets_seconds);
  std::printf("    the page without its values: %.3f ms each; the static file: %.3f ms each\n",
              text_seconds * 1000 / pages, file_seconds * 1000 / pages);
  return nginx_ok ? 0 : 1;
}
