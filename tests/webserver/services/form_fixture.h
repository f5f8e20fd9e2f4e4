// A request of a test server for the template engine's tests: a configuration base, an
// extension directory of templates and the request's render state, all below a temporary root.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/webserver/services/support.h"
#include "webserver/core/connection.h"
#include "webserver/core/http_response.h"
#include "webserver/core/pool.h"
#include "webserver/services/form.h"

namespace wssvctest {

// What tag handlers given capture as their print callback wrote since it was last cleared.
inline std::string &captured() {
  static std::string text;
  return text;
}
inline int capture(void *, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  char buffer[65536];
  int n = vsnprintf(buffer, sizeof buffer, format, ap);
  va_end(ap);
  captured().append(buffer, n > 0 ? static_cast<size_t>(std::min<int>(n, sizeof buffer - 1)) : 0);
  return n;
}

class FormFixture {
 public:
  FormFixture() : server_(tr_.root() + "/wbem"), url_base_(tr_.root() + "/ext") {
    server_.get()->Port = 2301;
    request_.Size = sizeof request_;
    request_.Server = server_.get();
    request_.PoolGroup = wscore::POOL_NEW_GROUP;
    request_.Socket = -1;
    wscore::VltWbsoCallocMemory(&server_.get()->PoolRoot, &request_.PoolGroup, 1, 16, "test",
                                __LINE__);
    sbxtest::mkdirs(url_base());
    sbxtest::mkdirs(config() + "/homepage");
  }
  ~FormFixture() {
    wscore::ReleaseResponseResources(&request_);
    wscore::VltWbsoClearPool(server_.get()->PoolRoot, request_.PoolGroup, "test", __LINE__);
  }
  // Ends the request: its temporary files go, its memory and fields start again.
  void reset() {
    wscore::ReleaseResponseResources(&request_);
    wscore::VltWbsoClearPool(server_.get()->PoolRoot, request_.PoolGroup, "test", __LINE__);
    request_.Http = wscore::HttpRequestFields{};
    request_.PoolGroup = wscore::POOL_NEW_GROUP;
    wscore::VltWbsoCallocMemory(&server_.get()->PoolRoot, &request_.PoolGroup, 1, 16, "test",
                                __LINE__);
  }
  FormFixture(const FormFixture &) = delete;
  FormFixture &operator=(const FormFixture &) = delete;

  std::string root() const { return tr_.root(); }
  std::string config() const { return tr_.root() + "/wbem"; }
  std::string url_base() const { return tr_.root() + "/ext"; }
  std::string cache_root() const { return config() + "/cache/USER0000/PORT08FD"; }
  wscore::WBSOServer *server() { return server_.get(); }
  wscore::WBSORequest *request() { return &request_; }
  // Writes a file below the temporary root.
  void write(const std::string &rel, const std::string &content) { tr_.write(rel, content); }

  // A render state of the request with the extension "/ext" at url_base().
  void setup(wssvc::FormRequest *form, const std::string &query = "",
             const std::string &language = "") {
    form->Request = &request_;
    form->ExtensionName = "/ext";
    form->UrlBase = url_base_.c_str();
    form->Language = language;
    form->Form = wssvc::parse_form_data(query.c_str(), query.size());
  }

  // Renders ext/<name> (code 2013, searched) and returns the page; last_result keeps the result.
  std::string render(const std::string &name, const std::string &query = "",
                     const std::string &language = "", const wssvc::WBSOHtmlTag *tags = nullptr) {
    wssvc::FormRequest form;
    setup(&form, query, language);
    return render_with(&form, name, tags);
  }
  std::string render_with(wssvc::FormRequest *form, const std::string &name,
                          const wssvc::WBSOHtmlTag *tags, int code = 2013) {
    uint32_t flags = 0;
    std::string path = url_base() + "/" + name;
    last_result =
        wssvc::VltWbsoProcessHtmlForm(form, code, 1, path.c_str(), tags, nullptr, &flags, 0);
    return sbxtest::read_file(request_.Http.ResponseFile);
  }

  int last_result = 0;

 private:
  sbxtest::TempRoot tr_;
  TestServer server_;
  wscore::WBSORequest request_{};
  std::string url_base_;
};

}  // namespace wssvctest
