// The text of an error number without strerror's shared buffer, for code that threads call.
#pragma once

#include <cstring>
#include <string>

namespace rt {

// "No such file or directory" for ENOENT; glibc's strerror_r keeps unknown numbers in buf.
inline std::string error_text(int err) {
  char buf[128];
  return strerror_r(err, buf, sizeof buf);
}

}  // namespace rt
