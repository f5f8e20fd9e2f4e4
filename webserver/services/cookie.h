// The session cookie "Veltra-WBSD=": its fixed text layout and the strict reader of a received
// one. The layout is shared with the browser pages that compute login and password-change
// tokens, so every position below is part of what they speak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wssvc {

inline constexpr char SESSION_COOKIE_NAME[] = "Veltra-WBSD=";
inline constexpr size_t COOKIE_NAME_LENGTH = 12;
// Positions of the fixed fields, counted from the first character of the name.
inline constexpr size_t COOKIE_SERVER_ID_AT = 12;  // 8 digits
inline constexpr size_t COOKIE_USER_ID_AT = 20;    // 4 digits
inline constexpr size_t COOKIE_SEQUENCE_AT = 24;   // 8 digits
inline constexpr size_t COOKIE_TYPE_AT = 32;       // 4 digits
inline constexpr size_t COOKIE_TOKEN_AT = 36;
// Name and fixed fields, then a 32-digit base token: the part a login proof covers.
inline constexpr size_t COOKIE_PROVEN_LENGTH = 68;

// Digits of one MD5 hex digest, and its text with the NUL.
inline constexpr size_t DIGEST_DIGITS = 32;
inline constexpr size_t DIGEST_SIZE = 33;

enum TokenType : uint32_t {
  TOKEN_DISABLED = 0,   // no token
  TOKEN_SESSION = 1,    // 32 digits: the base token
  TOKEN_LOGIN = 2,      // 64: base token, login proof
  TOKEN_FORWARDED = 3,  // 80 or more: token digits, sequence, reserved, proof, rest
  TOKEN_PASSWORD = 4,   // 72: base token, scrambled new hash, checksum
};

// Token lengths of the types, from their fixed layouts.
inline constexpr size_t LOGIN_TOKEN_LENGTH = 64;
inline constexpr size_t FORWARDED_TOKEN_MIN = 80;
inline constexpr size_t PASSWORD_TOKEN_LENGTH = 72;

// A received session cookie. The views point into the header text the cookie was read from.
struct SessionCookie {
  uint32_t ServerId;
  uint32_t UserId;
  uint32_t Sequence;
  uint32_t TokenType;
  std::string_view Text;   // from the name to the ';' that ends the cookie, trailing blanks cut
  std::string_view Token;  // Text from COOKIE_TOKEN_AT on
};

// Reads the first "Veltra-WBSD=" (case ignored) of a Cookie header value. A cookie counts only
// when it holds the name and all four fixed fields as hexadecimal digits and a token whose
// length fits its type; anything else is no cookie (false), so it is never half believed.
[[nodiscard]] bool ParseSessionCookie(std::string_view header, SessionCookie *cookie);

// The value of a hexadecimal digit of either case, -1 for any other character.
int HexDigitValue(char c);

// Where the session cookie's name begins in a header value (case ignored); npos when absent.
size_t FindSessionCookie(std::string_view header);

}  // namespace wssvc
