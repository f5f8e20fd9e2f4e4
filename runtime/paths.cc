/*
 * Maps a production path to the one to open by plain concatenation, so the path argument must
 * bring its own leading slash.
 */
#include "runtime/paths.h"

#include <cstdlib>

namespace rt {

// Trailing slashes are dropped to avoid doubling them: "/tmp/t//" gives "/tmp/t".
static std::string env_root(const char *name) {
  const char *v = std::getenv(name);
  if (v == nullptr || *v == '\0') return {};
  std::string root(v);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string suite_root() { return env_root("SBX_ROOT"); }
std::string host_root() { return env_root("SBX_HOSTROOT"); }

std::string suite_path(const char *path) { return suite_root() + path; }
std::string host_path(const char *path) { return host_root() + path; }

}  // namespace rt
