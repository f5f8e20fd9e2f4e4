// For fuzz targets whose parser reads a file: the input written as the one file of a private
// temporary root (which also becomes $SBX_ROOT and $SBX_HOSTROOT), replaced on every call.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/fixtures.h"

namespace sbxtest {

// The path of the file that now holds exactly the size bytes of data.
inline const char *fuzz_input_file(const uint8_t *data, size_t size) {
  static TempRoot root;
  static const std::string path = root.root() + "/input";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (size != 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  close(fd);
  return path.c_str();
}

}  // namespace sbxtest
