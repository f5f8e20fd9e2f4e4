// A stand-in for the web server as the agent's extension sees it: a control block whose
// callbacks answer from the test's settings and record every server-support call.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "webserver/core/isapi.h"

namespace watest {

// Builds a control block whose plain function-pointer callbacks find their way back to this object
// through ConnID. A test sets the public answers and perhaps a body, hands ecb() to the extension,
// then reads calls to see what was requested. The block points into this object's own strings, so
// the object must outlive its use.
class FakeServer {
 public:
  struct Call {
    uint32_t code;
    std::string text;  // the group name of 2005, the file name of 2000/2001
    bool operator==(const Call &) const = default;
    friend void PrintTo(const Call &c, std::ostream *os) { *os << c.code << " " << c.text; }
  };

  explicit FakeServer(const std::string &path, const char *method = "GET") : path_(path) {
    ecb_.cbSize = sizeof ecb_;
    ecb_.dwVersion = wscore::ISAPI_VERSION;
    ecb_.ConnID = reinterpret_cast<wscore::WBSORequest *>(this);
    // Only the pointer is kept, so a method string passed in must live as long as this object.
    ecb_.lpszMethod = method;
    ecb_.lpszQueryString = "";
    ecb_.lpszPathInfo = "";
    ecb_.lpszPathTranslated = path_.c_str();
    ecb_.lpszContentType = "";
    ecb_.GetServerVariable = &FakeServer::get_server_variable;
    ecb_.ServerSupportFunction = &FakeServer::server_support;
  }
  // A copy's block would still carry the source's ConnID and path pointer.
  FakeServer(const FakeServer &) = delete;
  FakeServer &operator=(const FakeServer &) = delete;

  wscore::IsapiECB *ecb() { return &ecb_; }
  void set_body(const std::string &body) {
    body_ = body;
    // Points into the member copy, so a second set_body invalidates the pointer handed out before.
    // Both counts are equal: the whole body is available at once.
    ecb_.lpbData = reinterpret_cast<const uint8_t *>(body_.data());
    ecb_.cbAvailable = ecb_.cbTotalBytes = uint32_t(body_.size());
  }

  // Code 2005's answer per group (default_rights for the others) and its result.
  std::map<std::string, uint32_t> rights;
  uint32_t default_rights = wscore::SECURITY_VALID | wscore::SECURITY_READ | wscore::SECURITY_WRITE;
  int32_t security_result = 1;
  std::string all_http;  // ALL_HTTP; none while empty
  std::vector<Call> calls;

  // The calls of one code.
  std::vector<Call> calls_of(uint32_t code) const {
    std::vector<Call> out;
    for (const auto &c : calls)
      if (c.code == code) out.push_back(c);
    return out;
  }

 private:
  static FakeServer &self(wscore::WBSORequest *conn) {
    return *reinterpret_cast<FakeServer *>(conn);
  }
  static int32_t get_server_variable(wscore::WBSORequest *conn, const char *name, void *buffer,
                                     uint32_t *size) {
    FakeServer &s = self(conn);
    if (std::strcmp(name, "ALL_HTTP") != 0 || s.all_http.empty()) return 0;
    // Strict comparison leaves room for the terminating NUL: 10 characters need a buffer of 11.
    // The size is set to 11 either way, so a caller that failed can retry.
    bool fits = s.all_http.size() < *size;
    if (fits) std::memcpy(buffer, s.all_http.c_str(), s.all_http.size() + 1);
    *size = uint32_t(s.all_http.size() + 1);
    return fits ? 1 : 0;
  }
  static int32_t server_support(wscore::WBSORequest *conn, uint32_t code, void *buffer,
                                uint32_t *size, void *data_type) {
    FakeServer &s = self(conn);
    // The group name comes in through buffer and the rights go out through data_type, even when
    // security_result is 0.
    if (code == wscore::HSE_REQ_CHECK_SECURITY) {
      std::string group = static_cast<const char *>(buffer);
      auto it = s.rights.find(group);
      *static_cast<uint32_t *>(data_type) = it != s.rights.end() ? it->second : s.default_rights;
      s.calls.push_back({code, group});
      return s.security_result;
    }
    std::string text;
    // The length comes from size, so the text needs no terminator; without either pointer the call
    // is recorded with empty text.
    if (data_type != nullptr && size != nullptr)
      text.assign(static_cast<const char *>(data_type), *size);
    s.calls.push_back({code, text});
    return 1;
  }

  std::string path_;
  std::string body_;
  // Zeroed, so without set_body the body pointer is null and its counts are 0.
  wscore::IsapiECB ecb_{};
};

}  // namespace watest
