// Form data: split raw, decode once.
#include "webserver/services/formdata.h"

#include <strings.h>

#include <cstring>

#include "webserver/core/connection.h"

namespace wssvc {

namespace {

// Picks the method data out of a request, cuts it into name and value pairs and looks values up by
// name. parse_form_data cuts the raw text first and decodes each piece afterwards, so an encoded &
// or = stays inside its value. The raw copy is kept beside the pairs, and ParseMethodData decodes
// that as a whole.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decoded(const char *p, size_t n) {
  std::string s(p, n);
  UrlDecode(s.data(), "+");
  s.resize(strlen(s.c_str()));  // a decoded %00 ends the text
  return s;
}

}  // namespace

char *UrlDecode(char *text, const char *plus_set) {
  if (!text) return text;
  bool plus = plus_set && strchr(plus_set, '+');
  char *out = text;
  for (const char *in = text; *in; in++) {
    int hi, lo;
    // The tests run left to right, so a % at the end of the text stops at the terminator and in[2]
    // is not read beyond it.
    if (*in == '%' && (hi = hex_value(in[1])) >= 0 && (lo = hex_value(in[2])) >= 0) {
      *out++ = static_cast<char>(hi * 16 + lo);
      in += 2;
    } else if (*in == '+' && plus) {
      *out++ = ' ';
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
  return text;
}

FormData parse_form_data(const char *raw, size_t length) {
  FormData form;
  if (!raw) return form;
  form.Raw.assign(raw, strnlen(raw, length));
  size_t end = form.Raw.find_first_of("\r\n");
  std::string_view text(form.Raw.data(), end == std::string::npos ? form.Raw.size() : end);
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view item = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    // Skips the gap in q=a%26b&&x, which gives the pairs (q, a&b) and (x, empty).
    if (item.empty()) continue;
    size_t eq = item.find('=');
    if (eq == std::string_view::npos)
      form.Items.emplace_back(decoded(item.data(), item.size()), std::string());
    else
      form.Items.emplace_back(decoded(item.data(), eq),
                              decoded(item.data() + eq + 1, item.size() - eq - 1));
  }
  return form;
}

std::string request_method_data(const wscore::WBSORequest *request) {
  if (!request) return "";
  const wscore::HttpRequestFields &h = request->Http;
  if (!h.Body) return "";
  if (h.Method == wscore::METHOD_GET || h.Method == wscore::METHOD_MGET) return h.Body;
  // A body is bounded by BodyLength, while a query is read up to its terminator.
  if (h.Method == wscore::METHOD_POST || h.Method == wscore::METHOD_MPOST)
    return std::string(h.Body, strnlen(h.Body, h.BodyLength));
  return "";
}

const std::string *LookupParameter(const FormData &form, const char *key) {
  if (!key) return nullptr;
  const std::string *found = nullptr;
  // There is no early exit, so the last duplicate wins; the pointer goes into form and lives as
  // long as its items.
  for (const auto &item : form.Items)
    if (strcasecmp(item.first.c_str(), key) == 0) found = &item.second;
  return found;
}

std::string ParseMethodData(const FormData &form, const char *plus_set) {
  std::string s = form.Raw;
  UrlDecode(s.data(), plus_set);
  s.resize(strlen(s.c_str()));
  return s;
}

}  // namespace wssvc
