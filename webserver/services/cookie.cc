/*
 * Finds the session cookie in a header value and reads it into fixed fields, refusing it at the
 * first thing that does not fit. The reader cuts the cookie out at its ';', decodes four
 * hexadecimal fields at fixed positions and then checks the token's length against the type it has
 * just read. Nothing is kept between calls.
 */
#include "webserver/services/cookie.h"

#include <strings.h>

namespace wssvc {

namespace {

// digits characters of text from at as one hexadecimal number; false on any other character.
bool read_hex(std::string_view text, size_t at, size_t digits, uint32_t *value) {
  // The caller must ensure that at + digits lies inside the text. Eight digits fill the 32 bits
  // exactly.
  uint32_t v = 0;
  for (size_t i = 0; i < digits; i++) {
    int d = HexDigitValue(text[at + i]);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

bool length_fits_type(uint32_t type, size_t length) {
  switch (type) {
    case TOKEN_DISABLED:
      return length == 0;
    case TOKEN_SESSION:
      return length == DIGEST_DIGITS;
    case TOKEN_LOGIN:
      return length == LOGIN_TOKEN_LENGTH;
    case TOKEN_FORWARDED:
      return length >= FORWARDED_TOKEN_MIN;
    case TOKEN_PASSWORD:
      return length == PASSWORD_TOKEN_LENGTH;
    default:
      return false;
  }
}

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

size_t FindSessionCookie(std::string_view header) {
  if (header.size() < COOKIE_NAME_LENGTH) return std::string_view::npos;
  for (size_t i = 0; i + COOKIE_NAME_LENGTH <= header.size(); i++)
    if (strncasecmp(header.data() + i, SESSION_COOKIE_NAME, COOKIE_NAME_LENGTH) == 0) return i;
  return std::string_view::npos;
}

bool ParseSessionCookie(std::string_view header, SessionCookie *cookie) {
  size_t at = FindSessionCookie(header);
  if (at == std::string_view::npos) return false;
  std::string_view text = header.substr(at);
  // Without a ';' find returns npos, and substr then keeps the whole rest.
  text = text.substr(0, text.find(';'));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // This check makes the field reads below stay in range, as the last field ends at 36.
  if (text.size() < COOKIE_TOKEN_AT) return false;
  SessionCookie c{};
  if (!read_hex(text, COOKIE_SERVER_ID_AT, 8, &c.ServerId) ||
      !read_hex(text, COOKIE_USER_ID_AT, 4, &c.UserId) ||
      !read_hex(text, COOKIE_SEQUENCE_AT, 8, &c.Sequence) ||
      !read_hex(text, COOKIE_TYPE_AT, 4, &c.TokenType))
    return false;
  c.Text = text;
  c.Token = text.substr(COOKIE_TOKEN_AT);
  if (!length_fits_type(c.TokenType, c.Token.size())) return false;
  *cookie = c;
  return true;
}

}  // namespace wssvc
