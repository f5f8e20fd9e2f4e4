// Runs wbso_testhost as a real process under a private root and talks HTTP to it.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace wbsotest {

// A sanitizer slows every thread start and stop of the server several times over.
constexpr bool sanitized() {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

inline std::string host_binary() { return std::string(SBX_BIN_DIR) + "/wbso_testhost"; }

// A started host: its root, process and the port it reported.
struct Host {
  std::unique_ptr<sbxtest::TempRoot> root;
  sbxtest::Child child;
  std::string out;  // its standard output file
  int port = 0;

  std::string wbem() const { return root->suite() + "/var/spool/veltra/wbem"; }

  // The text of the process's debug file ("" while there is none).
  std::string debug_text() const {
    std::string dir = wbem() + "/cache";
    std::string text;
    if (DIR *d = opendir(dir.c_str())) {
      while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.substr(n.size() - 4) == ".bug")
          text += sbxtest::read_file(dir + "/" + n);
      }
      closedir(d);
    }
    return text;
  }
};

// Copies the server's pages as the build installs them to <root>/ext; that directory.
inline std::string install_pages(const sbxtest::TempRoot &root) {
  std::string ext = root.root() + "/ext";
  std::filesystem::copy(std::string(SBX_BIN_DIR) + "/../data", ext,
                        std::filesystem::copy_options::recursive);
  // The installed settings hold the first accounts' passwords: only their owner reads them.
  std::filesystem::permissions(ext + "/vltwbsd.ini", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write);
  return ext;
}

// Starts the host with the arguments, behind the runner's words when there are any (a command
// that executes the rest in place); port 0 when it did not report a port within 5 s.
inline Host start_host(std::vector<std::string> args, std::unique_ptr<sbxtest::TempRoot> root = {},
                       const std::vector<std::string> &runner = {}) {
  Host h;
  h.root = root ? std::move(root) : std::make_unique<sbxtest::TempRoot>(false);
  h.out = h.root->root() + "/host.out";
  args.insert(args.begin(), host_binary());
  args.insert(args.begin(), runner.begin(), runner.end());
  h.child =
      sbxtest::Child(args, {"SBX_ROOT=" + h.root->suite()}, h.out, h.root->root() + "/host.err");
  sbxtest::eventually(
      [&] {
        if (!h.child.running()) return true;  // it ended without a port
        std::string text = sbxtest::read_file(h.out);
        size_t at = text.find("listening ");
        if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
        h.port = atoi(text.c_str() + at + 10);
        return true;
      },
      5000);
  return h;
}

// A TCP connection to 127.0.0.1:port, or -1.
inline int connect_to(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Everything the peer sends until it closes (at most ms milliseconds).
inline std::string read_all(int s, int ms = 5000) {
  std::string got;
  char buf[4096];
  for (;;) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) break;
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// One GET; the whole response, "" when the connection failed or was closed unanswered.
inline std::string http_get(int port, const std::string &path) {
  int s = connect_to(port);
  if (s < 0) return "";
  std::string req = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
  std::string got;
  if (send(s, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size()))
    got = read_all(s);
  close(s);
  return got;
}

// Bodies of /echo/stats as numbers: "active", "pools", "port".
inline long stat_value(const std::string &response, const std::string &key) {
  size_t at = response.find("\n" + key + " ");
  return at == std::string::npos ? -1 : atol(response.c_str() + at + key.size() + 2);
}

inline int count_entries(const std::string &dir) {
  int n = 0;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
  }
  return n;
}

// Holds a cross-process lock while tests use the fixed default ports (2301, 49400, ...).
class DefaultPortLock {
 public:
  DefaultPortLock()
      : fd_(open("/tmp/sbx-wbem-default-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~DefaultPortLock() {
    if (fd_ >= 0) close(fd_);
  }
  DefaultPortLock(const DefaultPortLock &) = delete;
  DefaultPortLock &operator=(const DefaultPortLock &) = delete;

 private:
  int fd_;
};

// A listening socket that holds a port (SO_REUSEADDR like the server's bind), or -1.
inline int hold_port(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(s, 5) != 0) {
    close(s);
    return -1;
  }
  return s;
}

}  // namespace wbsotest
