// The software-version scan: packages from rpm, kernel modules from lsmod, network-adapter
// drivers from their reports, storage drivers and firmware, and the sweep of rows not met; and
// the appliance row.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hostagent/cmdout.h"
#include "hostagent/swver.h"
#include "hostagent/swversteps.h"
#include "runtime/framework.h"
#include "runtime/lib.h"
#include "runtime/log.h"
#include "runtime/paths.h"

namespace hostagent {

namespace {

// These match the item sizes less the final NUL: 128 - 1 for name and summary, 51 - 1 for version.
constexpr size_t NAME_CUT = 127, VERSION_CUT = 50, SUMMARY_CUT = 127;
constexpr int32_t STATUS_ABSENT = 1, STATUS_PRESENT = 2;

// Name, version and summary of every installed package, one "name|version|summary" line each,
// of the maker's packages only.
constexpr const char *RPM_COMMAND =
    "rpm -qai | awk '$1 == \"Name\" { name = $3 } $1 == \"Version\" { version = $3 }"
    " $1 == \"Summary\" { sub(/Summary *: */, \"\"); printf \"%s|%s|%s\\n\", name, version, $0 }'"
    " | grep -Ei 'vlt|veltra'";

// One "name|version|summary" line per network-adapter report with a Description.
constexpr const char *NIC_AWK =
    "$1 == \"Description\" { name = $2 } $1 == \"Driver_Version\" { version = $2 }"
    " $1 == \"Driver_Name\" { sub(/^Driver_Name[ \\t]*/, \"\"); summary = $0 }"
    " END { if (name != \"\") printf \"%s|%s|%s\\n\", name, version, summary }";

struct Rename {
  const char *from, *to;
};
// Package names replaced before the row is looked up, so these rows are keyed and shown under the
// second name. No second name is also a first name, so at most one replacement applies to a
// package.
constexpr Rename RENAMES[] = {{"sbxfdtn", "LINUXsbxfdtn"},
                              {"sbxsvr", "LINUXsbxsvr"},
                              {"sbxstor", "LINUXsbxstor"},
                              {"sbxnic", "LINUXsbxnic"}};

// Module state; the agent's one thread owns it.
std::vector<std::string> g_modules;  // loaded kernel modules, rebuilt at every scan
// Set at the first attempt, whether or not it succeeds; swver_forget clears it.
bool g_appliance_done = false;
SwverAppliance g_appliance = {nullptr, nullptr};

void log_popen_failure(const char *what) {
  rt::agentlog_printf("%s: %s command failed on %s.\n", rt::agent_program_name(), "popen", what);
}

void log_obj_failure(const char *action, const char *what) {
  rt::agentlog_printf("%s: Can't %s object: %s  (PEER3023)\n", rt::agent_program_name(), action,
                      what);
}

// Compares the whole name, case included, with the list that read_modules built earlier in the
// same scan.
bool module_loaded(const std::string &name) {
  return std::find(g_modules.begin(), g_modules.end(), name) != g_modules.end();
}

int read_modules() {
  // Emptied before the command runs, so a failure leaves no modules from an earlier scan behind.
  g_modules.clear();
  std::string command =
      rt::shell_quote(rt::host_path("/sbin/lsmod").c_str()) + " | awk '{ print $1 }'";
  std::string out;
  if (cmdout_read(command.c_str(), &out) != 0) {
    log_popen_failure("lsmod");
    return -1;
  }
  for (std::string &m : cmdout_lines(out)) {
    // "Module" is the heading of lsmod's first column, not a module.
    if (!m.empty() && m != "Module") g_modules.push_back(std::move(m));
  }
  return 0;
}

int read_packages() {
  std::string out;
  if (cmdout_read(RPM_COMMAND, &out) != 0) {
    log_popen_failure("rpmcmd");
    return -1;
  }
  for (const std::string &text : cmdout_lines(out)) {
    SwverLine l = swver_split_line(text);
    for (const Rename &r : RENAMES) {
      if (l.name == r.from) l.name = r.to;
    }
    int32_t type = SWVER_TYPE_DRIVER;
    // The module list is searched with the name after replacement, so read_modules must have run
    // first.
    int32_t status = module_loaded(l.name) ? STATUS_PRESENT : STATUS_ABSENT;
    // A result of 0 counts as a match. Agents are not kernel modules, so their status is present
    // without regard to the module list: "sbxsvr|7.1|Server Agents" becomes row LINUXsbxsvr with
    // type 3 and status 2.
    if (rt::wildcard_match(l.summary.c_str(), "*Agent*") == 0) {
      type = SWVER_TYPE_AGENT;
      status = STATUS_PRESENT;
    }
    if (swver_found(l.name.c_str(), l.version.c_str(), l.summary.c_str(), type, status) != 0)
      return -1;
  }
  return 0;
}

int read_nic_drivers() {
  // The "\;" form starts awk once per report, so its END block prints a line for each file rather
  // than one for the last. sort -u merges adapters that report the same driver. NIC_AWK stands in
  // single quotes here and must not contain one.
  std::string command =
      "find " + rt::shell_quote(rt::host_path("/proc/net/PRO_LAN_Adapters").c_str()) +
      " -name 'eth*.info' -exec awk '" + NIC_AWK + "' {} \\; 2>/dev/null | sort -u";
  std::string out;
  if (cmdout_read(command.c_str(), &out) != 0) {
    log_popen_failure("nicdrivercmd");
    return -1;
  }
  for (const std::string &text : cmdout_lines(out)) {
    SwverLine l = swver_split_line(text);
    if (swver_found(l.name.c_str(), l.version.c_str(), l.summary.c_str(), SWVER_TYPE_DRIVER,
                    STATUS_PRESENT) != 0)
      return -1;
  }
  return 0;
}

// Deletes the rows the scan did not meet and clears the mark of the others.
void sweep() {
  rt::queue_node *list = swver_entries();
  rt::queue_node *cursor = list;
  while (void *p = rt::queue_get(list, &cursor, rt::QUEUE_GET_NEXT)) {
    auto *e = static_cast<SwverEntry *>(p);
    // A row that is kept loses its mark, so the next scan has to meet it again.
    if (e->seen) {
      e->seen = false;
    } else {
      (void)swver_delete(e);
    }
  }
}

// Gives null while no source is set, which do_swver_appliance reports like a missing value.
const char *appliance_value(const char *key) {
  return g_appliance.value != nullptr ? g_appliance.value(key) : nullptr;
}

}  // namespace

SwverLine swver_split_line(const std::string &text) {
  SwverLine l;
  size_t bar1 = text.find('|');
  l.name = text.substr(0, std::min(bar1, NAME_CUT));
  if (bar1 == std::string::npos) return l;
  size_t bar2 = text.find('|', bar1 + 1);
  // Without a second bar the length is npos, which the cut below reduces to 50. For
  // "sbxsvr|8.20|Server|Agents" the bars are at 6 and 11, so the version has 11 - 6 - 1 = 4
  // characters and the summary is "Server|Agents".
  size_t version_len = bar2 == std::string::npos ? std::string::npos : bar2 - bar1 - 1;
  l.version = text.substr(bar1 + 1, std::min(version_len, VERSION_CUT));
  if (bar2 != std::string::npos) l.summary = text.substr(bar2 + 1, SUMMARY_CUT);
  return l;
}

// Rows are keyed by name alone: when two lines of a scan carry the same name, they share one row
// and the later line's values stay.
int swver_found(const char *name, const char *version, const char *description, int32_t type,
                int32_t status) {
  SwverEntry *e = swver_find(name);
  if (e == nullptr) e = swver_create(name);
  if (e == nullptr) {
    log_obj_failure("create", name);
    return -1;
  }
  e->seen = true;
  if (swver_update(e, version, description, name, type, status) != 0) {
    log_obj_failure("update OS swver", description);
    return -1;
  }
  return 0;
}

int do_swver() {
  // Only an answer of exactly 1 selects the appliance row; other results lead to the full scan.
  if (g_appliance.is_appliance != nullptr && g_appliance.is_appliance() == 1)
    return do_swver_appliance();
  return do_swver_scan();
}

// The order matters. Firmware rows are made only in an empty table, packages need the module list,
// and swver_firmware_versions marks the firmware rows that sweep() would otherwise delete. A
// failing step returns before sweep(), because rows that the remaining steps would have met are
// not marked yet.
int do_swver_scan() {
  if (swver_firmware_rows() != 0) return -1;
  if (read_modules() != 0 || read_packages() != 0 || read_nic_drivers() != 0) return -1;
  if (swver_storage_drivers() != 0 || swver_firmware_versions() != 0) return -1;
  sweep();
  return 0;
}

int do_swver_appliance() {
  if (g_appliance_done) return 0;
  // Set before the lookups, so a missing value is logged once and not at every poll.
  g_appliance_done = true;
  const char *lomx_name = appliance_value("LomxName");
  if (lomx_name == nullptr) {
    rt::agentlog_printf("do_swver_appliance: LomxName not found\n");
    return -1;
  }
  const char *lomx_version = appliance_value("LomxVersion");
  if (lomx_version == nullptr) {
    rt::agentlog_printf("do_swver_appliance: LomxVersion not found\n");
    return -1;
  }
  const char *product = appliance_value("ProductName");
  if (product == nullptr) {
    rt::agentlog_printf("do_swver_appliance: ProductName not found\n");
    return -1;
  }
  // Created only after all three values are found, so a missing one leaves no half-filled row. The
  // product name is the key and the description, while the Name item shows LomxName.
  SwverEntry *e = swver_create(product);
  if (e == nullptr) {
    log_obj_failure("do_init", product);
    return -1;
  }
  e->seen = true;
  if (swver_update(e, lomx_version, product, lomx_name, SWVER_TYPE_APPLIANCE, STATUS_PRESENT) !=
      0) {
    log_obj_failure("update OS swver", product);
    return -1;
  }
  return 0;
}

void swver_set_appliance(const SwverAppliance &source) { g_appliance = source; }

// The source given to swver_set_appliance stays in place, so the next do_swver still knows which
// kind of host it is on.
void swver_forget() {
  (void)swver_delete(nullptr);
  g_modules.clear();
  g_appliance_done = false;
}

}  // namespace hostagent
