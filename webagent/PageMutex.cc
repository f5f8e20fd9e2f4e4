#include "webagent/PageMutex.h"

namespace wa {

std::recursive_timed_mutex &PageMutex() {
  // Never destroyed: request threads may still hold it while the process exits.
  static auto *mutex = new std::recursive_timed_mutex;
  return *mutex;
}

}  // namespace wa
