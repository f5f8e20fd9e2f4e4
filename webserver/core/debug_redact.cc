// Keeps credentials out of every debug sink: header values of Authorization, Cookie and
// Set-Cookie, the session cookie's value and password form fields.
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "webserver/core/debug_state.h"

namespace wscore::debug_detail {

namespace {

struct Secret {
  const char *name;  // matched ignoring case
  const char *ends;  // characters that end the value
  bool skip_blanks;
};

// "cookie:" also covers "Set-Cookie:".
constexpr Secret SECRETS[] = {
    {"authorization:", "\r\n", true},        {"cookie:", "\r\n", true},
    {"veltra-wbsd=", "; \t\r\n&'\"", false}, {"password=", "& \t\r\n;'\"", false},
    {"passwd=", "& \t\r\n;'\"", false},
};

bool matches(const unsigned char *at, size_t left, const char *name) {
  size_t n = std::strlen(name);
  if (left < n) return false;
  for (size_t i = 0; i < n; i++)
    if (std::tolower(at[i]) != name[i]) return false;
  return true;
}

// Spans [begin, end) of secret values, in order, not overlapping.
std::vector<std::pair<size_t, size_t>> secret_spans(const unsigned char *s, size_t n) {
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t i = 0; i < n; i++) {
    for (const Secret &secret : SECRETS) {
      if (!matches(s + i, n - i, secret.name)) continue;
      size_t b = i + std::strlen(secret.name);
      if (secret.skip_blanks)
        while (b < n && (s[b] == ' ' || s[b] == '\t')) b++;
      size_t e = b;
      while (e < n && s[e] != '\0' && std::strchr(secret.ends, s[e]) == nullptr) e++;
      if (e > b) spans.emplace_back(b, e);
      i = e > i ? e - 1 : i;
      break;
    }
  }
  return spans;
}

}  // namespace

void redact_line(std::string &text) {
  auto spans = secret_spans(reinterpret_cast<const unsigned char *>(text.data()), text.size());
  for (auto it = spans.rbegin(); it != spans.rend(); ++it)
    text.replace(it->first, it->second - it->first, "<hidden>");
}

void redact_bytes(unsigned char *bytes, size_t length) {
  for (auto [b, e] : secret_spans(bytes, length)) std::memset(bytes + b, '*', e - b);
}

}  // namespace wscore::debug_detail
