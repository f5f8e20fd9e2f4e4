// A small tmpfs mounted over a test's directory while the owner lives, for tests of a full file
// system. Mounting needs privileges: tests skip when mounted() is false.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <string>

namespace sbxtest {

class SmallTmpfs {
 public:
  // size: a tmpfs size option such as "64k".
  SmallTmpfs(const std::string &dir, const char *size) : dir_(dir) {
    std::string opts = std::string("size=") + size + ",mode=0755";
    mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opts.c_str()) == 0;
    if (!mounted_) error_ = errno;
  }
  ~SmallTmpfs() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs &) = delete;
  SmallTmpfs &operator=(const SmallTmpfs &) = delete;

  bool mounted() const { return mounted_; }
  int error() const { return error_; }  // errno of a failed mount

 private:
  std::string dir_;
  bool mounted_ = false;
  int error_ = 0;
};

}  // namespace sbxtest
