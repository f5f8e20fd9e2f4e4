// Reading the host's report files (/proc/stat, /proc/meminfo) line by line.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "runtime/fd.h"

namespace hostagent {

// Calls fn(line) for every line of the file, whole (NUL-terminated, with its newline), until fn
// returns false. False when the file cannot be opened.
template <typename F>
bool for_each_line(const char *path, F fn) {
  rt::File f(fopen(path, "re"));
  if (!f) return false;
  struct Buffer {
    char *p = nullptr;
    ~Buffer() { free(p); }
  } line;
  size_t cap = 0;
  while (getline(&line.p, &cap, f.get()) >= 0) {
    if (!fn(static_cast<const char *>(line.p))) break;
  }
  return true;
}

}  // namespace hostagent
