// The page mutex: the web agent renders and sends one page at a time.
//
// It is recursive because the exported "SNMPTags" tag takes it too, and that tag also runs
// inside the page road's own send (the server renders the page file while the road holds the
// mutex). Timed, so that the shutdown thread can give up on a request that never ends.
#pragma once

#include <mutex>

namespace wa {

// The one mutex of the process; lives as long as the process.
std::recursive_timed_mutex &PageMutex();

}  // namespace wa
