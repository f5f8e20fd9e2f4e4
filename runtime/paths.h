// Where the suite's fixed files live.
//
// Every fixed path is written in the code as the production path ("/var/spool/veltra/...").
// suite_path() prefixes the suite's own files with $SBX_ROOT and host_path() prefixes the
// host-fact sources (/proc, /etc/mtab, /etc/issue, /dev/...) with $SBX_HOSTROOT, so tests and
// the demo can run the daemons against a private tree. Unset or empty, the path is unchanged.
// The environment is read on every call: tests may point a process at a new root at any time.
#pragma once

#include <string>

namespace rt {

// Registry tree and the ftok anchor of the message queue.
inline constexpr const char *REGISTRY_ROOT = "/var/spool/veltra/foundation/registry";
inline constexpr const char *FOUNDATION_DIR = "/opt/veltra/foundation";
inline constexpr const char *SPOOL_DIR = "/var/spool/veltra/foundation";

// The agents configuration file: the router port base and the trap mail commands.
inline constexpr const char *SBX_CONF = "/opt/veltra/sbx.conf";

std::string suite_path(const char *path);
std::string host_path(const char *path);

// The prefix alone ("" when unset), for code that must strip it again.
std::string suite_root();
std::string host_root();

}  // namespace rt
