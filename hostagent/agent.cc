#include "hostagent/agent.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "hostagent/appliance.h"
#include "hostagent/cpu.h"
#include "hostagent/fs.h"
#include "hostagent/hostobj.h"
#include "hostagent/hostsys.h"
#include "hostagent/info.h"
#include "hostagent/memory.h"
#include "hostagent/misc.h"
#include "hostagent/options.h"
#include "hostagent/swver.h"
#include "hostagent/vrom.h"
#include "hostagent/watchdog.h"
#include "runtime/log.h"
#include "runtime/obj.h"
#include "runtime/paths.h"
#include "runtime/regtree.h"
#include "runtime/snmpclient.h"
#include "runtime/snmpconf.h"

namespace hostagent {

namespace {

constexpr unsigned START_DELAY = 5;  // seconds, spent once
constexpr const char *SNMP_APPNAME = "sbxhostd";

bool g_delayed = false;  // the start delay has been spent

// The part of argv0 after its last '/'.
const char *base_name(const char *argv0) {
  const char *slash = strrchr(argv0, '/');
  return slash ? slash + 1 : argv0;
}

// The appliance description's text for a key, for the software-version table.
const char *appliance_text(const char *key) { return get_appliance_value(key).text; }

// A SIGINT or SIGTERM has come during the start: the start ends, and the framework's shutdown
// removes what was created so far.
bool stop_requested() { return rt::agent().stop_requested != 0; }

// Applies an accepted command line to the framework.
void apply_options(const AgentOptions &o) {
  if (o.poll_given) (void)rt::set_poll_freq(o.poll_interval);
  (void)rt::config_sets(o.sets);
  (void)rt::config_traps(o.traps);
  watchdog_enable(o.watchdog);
}

// The host group directory, created and emptied: files of an earlier run never survive a start.
void clean_host_group() {
  std::string dir = host_group_dir();
  (void)rt::make_dirs(dir.c_str(), 1);
  (void)rt::rm_rf_path((dir + "/*").c_str());
}

}  // namespace

unsigned agent_poll_interval() { return rt::agent().poll_interval; }

int agent_init(int argc, char **argv) {
  const char *prog = base_name(argv[0]);
  if (argc < 2) {
    rt::agentlog_printf("%s: Insufficient parameters  (PEER3001)\n", prog);
    return -1;
  }
  if (!g_delayed) {
    g_delayed = true;
    hostsys().pause_seconds(START_DELAY);  // a stop signal ends it early
    if (stop_requested()) return -1;
  }
  rt::agent().ignore_stop = 1;  // the stop mail never ends the host agent, -i or not

  AgentOptions opt;
  if (agent_options(argc, argv, &opt) != 0) return -1;
  apply_options(opt);

  clean_host_group();
  swver_set_appliance({is_appliance, appliance_text});
  (void)rt::init_snmp_appname(SNMP_APPNAME);
  int writable = 0;
  char *community = rt::find_community_string(&writable);
  if (community == nullptr) {
    rt::agentlog_printf("Failed to find community_string\n");
    return -1;
  }
  free(community);  // the lookup has filled the library's state for later requests
  return create_all_objects() == 0 ? 0 : -1;
}

int create_all_objects() {
  int (*const steps[])() = {
      do_filesys,   do_memory, [] { return do_info(true); },
      do_misc,      do_swver,  [] { return do_cpu(true); },
      do_appliance,
  };
  for (auto step : steps)
    if (stop_requested() || step() != 0) return -1;
  (void)snmpd_watchdog();
  return 0;
}

int agent_poll() {
  alarm(0);  // the next poll never interrupts this one
  int rc = 0;
  if (do_cpu(false) != 0 || do_filesys() != 0 || do_memory() != 0 || do_info(false) != 0 ||
      do_misc() != 0 || do_swver() != 0)
    rc = -1;
  (void)snmpd_watchdog();
  rt::arm_poll_alarm();
  return rc;
}

int agent_cleanup() {
  alarm(0);
  (void)filesys_delete(nullptr);
  swver_forget();
  vrom_forget();
  (void)rt::delete_obj(host_objects(), nullptr, 0);
  cpu_forget();
  memory_forget();
  filesys_forget();
  misc_forget();
  appliance_forget();
  std::string dir = host_group_dir();
  if (rt::is_dir_empty(dir.c_str())) (void)rt::remove_dir(dir.c_str());
  // The registry root is shared with the other agents: rm_rf_path always keeps it.
  std::string root = rt::suite_path(rt::REGISTRY_ROOT);
  if (rt::is_dir_empty(root.c_str())) (void)rt::rm_rf_path(root.c_str());
  return 0;
}

const rt::agent_hooks &host_hooks() {
  static const rt::agent_hooks hooks = {agent_init, agent_poll, agent_cleanup, host_objects()};
  return hooks;
}

}  // namespace hostagent
