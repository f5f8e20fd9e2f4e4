// Checks registry names that arrive in mails before they are used as paths.
#pragma once

#include <cstddef>

namespace peer {

inline constexpr size_t REGISTRY_NAME_MAX = 59;

// True for "group/object" with an optional instance suffix ".n[.n...]" (n decimal, a leading '-'
// allowed): group and object of letters, digits, '_' and '-', at most 59 characters in all. Such
// a name stays below the registry root (no leading '/', no "..", one '/').
bool registry_name_ok(const char *name, size_t length);

}  // namespace peer
