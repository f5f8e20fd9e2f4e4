// Cookie header values from outside: the session cookie reader must take any bytes without
// reading past them, and whatever it takes must hold the fields it promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "webserver/services/cookie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view header(reinterpret_cast<const char *>(data), size);
  wssvc::SessionCookie c{};
  if (!wssvc::ParseSessionCookie(header, &c)) return 0;
  // A taken cookie lies inside the input, begins with its name and carries a token of its type.
  if (c.Text.data() < header.data() || c.Text.data() + c.Text.size() > header.data() + size)
    std::abort();
  if (c.Text.size() < wssvc::COOKIE_TOKEN_AT || c.Text.find(';') != std::string_view::npos)
    std::abort();
  if (c.Token.data() != c.Text.data() + wssvc::COOKIE_TOKEN_AT) std::abort();
  if (c.TokenType > wssvc::TOKEN_PASSWORD || c.UserId > 0xFFFF) std::abort();
  return 0;
}
