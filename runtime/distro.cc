#include "runtime/distro.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/fd.h"
#include "runtime/paths.h"
#include "runtime/snmpstate.h"

namespace rt {

// /etc/issue is searched in pieces of at most this many characters (a longer line is read as
// several pieces), so a marker split across two pieces is not seen.
static constexpr int ISSUE_CHUNK = 27;

struct VersionMark {
  const char *mark;
  const char *version;
};

struct DistroRule {
  const char *vendor;   // text that names the distribution in the piece
  const char *name;     // name recorded once a version is found
  bool last_mark_wins;  // every mark is tried and a later one overrides an earlier one
  VersionMark marks[3];
};

static constexpr DistroRule RULES[] = {
    {"Red Hat", "RedHat", true, {{" 6.2 ", "6.2"}, {" 7.1 ", "7.1"}, {" 7.2 ", "7.2"}}},
    {"SuSE", "SuSE", true, {{" 7.0 ", "7.0"}, {" 7.2 ", "7.2"}, {" SLES-7 ", "SLES-7"}}},
    // " 3.1" is also a prefix of " 3.1.1", so the longer mark is tried first and decides.
    {"Caldera", "Caldera", false, {{" 3.1.1", "3.1.1"}, {" 3.1", "3.1"}, {nullptr, nullptr}}},
};

static bool recognise(Distribution &d, const char *chunk) {
  for (const DistroRule &rule : RULES) {
    if (std::strstr(chunk, rule.vendor) == nullptr) continue;
    const char *version = nullptr;
    for (const VersionMark &m : rule.marks) {
      if (m.mark == nullptr || std::strstr(chunk, m.mark) == nullptr) continue;
      version = m.version;
      if (!rule.last_mark_wins) break;
    }
    if (version == nullptr) continue;
    std::snprintf(d.name, sizeof d.name, "%s", rule.name);
    std::snprintf(d.version, sizeof d.version, "%s", version);
    return true;
  }
  return false;
}

int get_distribution(Distribution &d) {
  if (d.detected) return d.status;
  d.detected = true;
  std::snprintf(d.name, sizeof d.name, "%s", "Unknown");
  d.version[0] = '\0';

  std::string path = host_path("/etc/issue");
  File issue(std::fopen(path.c_str(), "re"));
  if (!issue) {
    d.status = DISTRO_NO_ISSUE;
    return d.status;
  }
  d.status = DISTRO_UNKNOWN;
  char chunk[ISSUE_CHUNK + 1];
  while (std::fgets(chunk, sizeof chunk, issue.get()) != nullptr) {
    if (recognise(d, chunk)) {
      d.status = DISTRO_RECOGNISED;
      break;
    }
  }
  return d.status;
}

int is_distribution(Distribution &d, const char *name, const char *version) {
  if (name == nullptr || version == nullptr) return 0;
  get_distribution(d);
  if (d.version[0] == '\0') return 0;
  return std::strcmp(d.name, name) == 0 && std::strcmp(d.version, version) == 0 ? 1 : 0;
}

int get_distribution() { return get_distribution(snmp_state().distro); }

int is_distribution(const char *name, const char *version) {
  return is_distribution(snmp_state().distro, name, version);
}

}  // namespace rt
