// For fuzz targets whose parser reads a file: the input written as the one file of a private
// temporary root (which also becomes $SBX_ROOT and $SBX_HOSTROOT), replaced on every call; and
// the log lines of the code under test kept off the fuzzer's stderr.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/fd.h"
#include "runtime/log.h"
#include "tests/support/fixtures.h"

namespace sbxtest {

// The path of the file that now holds exactly the size bytes of data.
inline const char *fuzz_input_file(const uint8_t *data, size_t size) {
  static TempRoot root;
  static const std::string path = root.root() + "/input";
  rt::Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) std::abort();
  if (!rt::write_all(fd.get(), data, size)) std::abort();
  return path.c_str();
}

// Sends agentlog_printf's lines to /dev/null; stderr stays the fuzzer's (its report, a
// sanitizer's stack). Call once per input: only the first call does anything.
inline void fuzz_quiet_log() {
  static FILE *null = [] {
    FILE *f = std::fopen("/dev/null", "w");
    if (f == nullptr) std::abort();
    rt::agentlog_set_stream(f);
    return f;
  }();
  (void)null;
}

}  // namespace sbxtest
