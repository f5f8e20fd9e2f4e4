// Helpers of the host agent tests: device nodes behind the device seam that answer per path,
// and a ROM device holding named variables.
#pragma once

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hostagent/hostdev.h"
#include "hostagent/vrom.h"

namespace hostagent::testing {

// While it lives, hostdev() opens only the nodes added here; every other path fails with ENOENT.
class FakeDevices {
 public:
  // The driver's answer to a device request: its result (-1 to fail it) after filling arg.
  using Answer = std::function<int(unsigned long request, void *arg)>;

  FakeDevices() {
    current() = this;
    hostdev() = {fake_open, fake_ioctl, fake_close};
  }
  ~FakeDevices() {
    hostdev_reset();
    current() = nullptr;
  }
  FakeDevices(const FakeDevices &) = delete;
  FakeDevices &operator=(const FakeDevices &) = delete;

  // A node that opens (after failing its first `failures` opens) and answers with `answer`.
  void add(const std::string &path, Answer answer, int failures = 0) {
    nodes_[path] = Node{std::move(answer), failures};
  }
  void remove(const std::string &path) { nodes_.erase(path); }

  int opens(const std::string &path) const {
    auto it = opens_.find(path);
    return it == opens_.end() ? 0 : it->second;
  }
  size_t open_count() const { return fds_.size(); }
  // Requests made on the node, in order.
  std::vector<unsigned long> requests(const std::string &path) const {
    auto it = requests_.find(path);
    return it == requests_.end() ? std::vector<unsigned long>{} : it->second;
  }

 private:
  struct Node {
    Answer answer;
    int failures = 0;
  };

  static FakeDevices *&current() {
    static FakeDevices *d = nullptr;
    return d;
  }
  static int fake_open(const char *path, int) {
    FakeDevices &d = *current();
    ++d.opens_[path];
    auto it = d.nodes_.find(path);
    if (it == d.nodes_.end() || it->second.failures-- > 0) {
      errno = ENOENT;
      return -1;
    }
    int fd = d.next_fd_++;
    d.fds_[fd] = path;
    return fd;
  }
  static int fake_ioctl(int fd, unsigned long request, void *arg) {
    FakeDevices &d = *current();
    auto f = d.fds_.find(fd);
    if (f == d.fds_.end()) {
      errno = EBADF;
      return -1;
    }
    d.requests_[f->second].push_back(request);
    auto n = d.nodes_.find(f->second);
    if (n == d.nodes_.end() || !n->second.answer) {
      errno = ENOTTY;
      return -1;
    }
    return n->second.answer(request, arg);
  }
  static int fake_close(int fd) { return current()->fds_.erase(fd) == 1 ? 0 : -1; }

  std::map<std::string, Node> nodes_;
  std::map<std::string, int> opens_;
  std::map<int, std::string> fds_;
  std::map<std::string, std::vector<unsigned long>> requests_;
  int next_fd_ = 100;
};

// An answer that gives request `request` the 32-bit word `word`; other requests fail.
inline FakeDevices::Answer word_answer(unsigned long request, uint32_t word) {
  return [=](unsigned long r, void *arg) {
    if (r != request) {
      errno = ENOTTY;
      return -1;
    }
    rt::le_u32 w;
    w.set(word);
    memcpy(arg, &w, sizeof w);
    return 0;
  };
}

// The health driver's ROM: named variables read and written through the request record, whose
// address fields hold offsets from the record's start.
struct FakeRom {
  std::map<std::string, std::vector<unsigned char>> vars;
  bool fail_status = false;       // set bit 0 of the status word
  bool fail_request = false;      // fail the device request itself
  int extra_length = 0;           // added to the returned length
  unsigned char filler = 0;       // written over the whole data buffer before the value
  std::vector<VromRequest> seen;  // every record as it arrived
  std::vector<std::string> names;
  std::vector<std::vector<unsigned char>> blocks;  // name and data bytes after each record

  FakeDevices::Answer answer() {
    return
        [this](unsigned long r, void *arg) { return serve(r, static_cast<unsigned char *>(arg)); };
  }

 private:
  int serve(unsigned long request, unsigned char *block) {
    if (request != VROM_IOCTL || fail_request) {
      errno = EIO;
      return -1;
    }
    VromRequest req;
    memcpy(&req, block, sizeof req);
    seen.push_back(req);
    const char *name = reinterpret_cast<const char *>(block + req.name_address.get());
    names.emplace_back(name, strnlen(name, req.name_length.get()));
    unsigned char *data = block + req.data_address.get();
    size_t cap = req.data_length.get();
    blocks.emplace_back(block + sizeof req, data + cap);
    if (req.command.get() == VROM_READ) {
      memset(data, filler, cap);
      const auto &v = vars[names.back()];
      size_t n = v.size() < cap ? v.size() : cap;
      if (n != 0) memcpy(data, v.data(), n);  // an unknown variable has no bytes at all
      req.data_length.set(uint16_t(n + size_t(extra_length)));
    } else {
      vars[names.back()].assign(data, data + cap);
    }
    req.status.set(fail_status ? VROM_STATUS_FAILED : 0);
    memcpy(block, &req, sizeof req);
    return 0;
  }
};

}  // namespace hostagent::testing
