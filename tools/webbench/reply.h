// A whole HTTP answer, as read up to the server's close, split into its status, head and body:
// what the web benchmark and the web agent's load test read of each answer.
#pragma once

#include <cstdlib>
#include <string>

namespace webbench {

struct Reply {
  int status = 0;  // 0: no whole answer
  std::string head;
  std::string body;
};

// The head keeps its last line's CRLF; a status of 0 (and nothing else) when got holds no status
// line or no end of head.
inline Reply split_reply(const std::string &got) {
  Reply r;
  size_t end = got.find("\r\n\r\n");
  if (got.rfind("HTTP/1.", 0) != 0 || end == std::string::npos || got.size() < 12) return r;
  r.status = std::atoi(got.c_str() + 9);
  r.head = got.substr(0, end + 2);
  r.body = got.substr(end + 4);
  return r;
}

}  // namespace webbench
