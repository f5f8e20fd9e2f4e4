// Jar images and Set-Cookie values from outside: the record reader stops at anything bad, a
// jar written back reads as the same records, merging keeps one record per cookie name and
// host, and the cookie parser's items lie inside the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "webserver/services/cookiejar.h"

namespace {

using namespace wssvc;

void check_items(const std::string &text) {
  CookieItem items[COOKIE_ITEMS_MAX];
  int count = 0;
  (void)ParseCookie(text.c_str(), items, COOKIE_ITEMS_MAX, &count);
  if (count < 0 || count > COOKIE_ITEMS_MAX) std::abort();
  const char *begin = text.c_str(), *end = begin + text.size();
  for (int i = 0; i < count; i++) {
    const CookieItem &it = items[i];
    if (it.Name < begin || it.Name + it.NameLength > end) std::abort();
    if (it.Value && (it.Value < begin || it.Value + it.ValueLength > end)) std::abort();
    if (it.Type < COOKIE_EXPIRES || it.Type > COOKIE_PAIR) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view image(reinterpret_cast<const char *>(data), size);
  std::vector<CookieRecord> records = ReadCookieJar(image);
  std::string again;
  for (const CookieRecord &r : records)
    if (!WriteCookie(&again, r.Url, r.Text)) std::abort();  // what was read fits a record
  if (again.size() > size || image.substr(0, again.size()) != again) std::abort();

  std::vector<CookieRecord> merged;
  for (const CookieRecord &r : records) {
    check_items(r.Text);
    MergeCookie(&merged, r.Url, r.Text);
    (void)CookiesForUrl(merged, r.Url);
  }
  if (merged.size() > records.size()) std::abort();
  // The input as one Set-Cookie value, up to its first NUL.
  std::string text(image.substr(0, image.find('\0')));
  check_items(text);
  MergeCookie(&merged, "http://h:1/p", text);
  return 0;
}
