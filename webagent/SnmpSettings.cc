#include "webagent/SnmpSettings.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/snmpconf.h"
#include "webagent/MessageTable.h"

namespace wa {

// The key ids under which the timeout setting would be configured, the agent's own first.
static constexpr int TIMEOUT_KEY = 267;
static constexpr int TIMEOUT_FALLBACK_KEY = 236;

int GetSnmpTimeoutSetting() {
  static const int setting = [] {
    int v = LoadStringInt(IDS_TIMEOUT, TIMEOUT_KEY);
    if (v <= 0) v = LoadStringInt(IDS_TIMEOUT, TIMEOUT_FALLBACK_KEY);
    return v;
  }();
  return setting / 1000;
}

namespace {
struct CommunityState {
  std::mutex lock;
  std::optional<std::string> stored;  // none until a lookup found one
  int flag = 1;                       // prefer a writable community; then what the lookup said
};
CommunityState &community_state() {
  static CommunityState *state = new CommunityState;  // never destroyed: safe while exiting
  return *state;
}
}  // namespace

bool GetCommunityString(std::string &community, bool &writable) {
  CommunityState &s = community_state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.stored) {
    std::unique_ptr<char, decltype(&std::free)> found(rt::lookup_community_string(&s.flag),
                                                      &std::free);
    if (!found) return false;
    s.stored = found.get();
  }
  community = *s.stored;
  writable = s.flag != 0;
  return !community.empty();
}

}  // namespace wa
