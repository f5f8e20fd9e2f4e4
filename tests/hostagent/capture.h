// Helpers of the host agent tests: what a piece of code writes on stderr.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace hostagent::testing {

// Runs fn with stderr sent to a temporary file and returns what it wrote.
template <typename F>
std::string stderr_of(F fn) {
  fflush(stderr);
  char path[] = "/tmp/sbxstderr.XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  unlink(path);
  int saved = dup(2);
  dup2(fd, 2);
  fn();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string out;
  char buf[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(fd);
  return out;
}

// How often `what` occurs in `text`.
inline size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace hostagent::testing
