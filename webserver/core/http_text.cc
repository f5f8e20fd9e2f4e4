// Byte-level helpers of the HTTP reader.
#include "webserver/core/http_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "webserver/core/http_request.h"
#include "webserver/core/ospath.h"

namespace wscore {

namespace {

struct MethodEntry {
  uint32_t code;
  const char *entry;  // the name and its blank
};

// In code order; the blank is part of the match, so "GETX /" is no method.
constexpr MethodEntry METHODS[] = {
    {METHOD_GET, "GET "},      {METHOD_POST, "POST "},       {METHOD_HEAD, "HEAD "},
    {METHOD_PUT, "PUT "},      {METHOD_OPTIONS, "OPTIONS "}, {METHOD_MGET, "M-GET "},
    {METHOD_MPOST, "M-POST "},
};

// Indexed by the method code, so the order must follow the METHOD_ values; the empty name at 0
// belongs to METHOD_NONE. A new method needs a row here and in METHODS.
constexpr const char *METHOD_NAMES[] = {"",    "GET",     "POST",  "HEAD",
                                        "PUT", "OPTIONS", "M-GET", "M-POST"};

struct LanguageRow {
  const char *tag;
  const char *code;
};

// Tags are compared over their full length, so the order of rows does not matter and "en" does not
// match "en-us". A regional tag that is not listed has no code, even when its base language has
// one.
constexpr LanguageRow LANGUAGES[] = {
    {"da", "DK"},     {"nl-be", "NL"},  {"nl", "NL"},     {"en-au", "ENG"}, {"en-bz", "ENG"},
    {"en-gb", "ENG"}, {"en-ca", "ENG"}, {"en-ie", "ENG"}, {"en-jm", "ENG"}, {"en-nz", "ENG"},
    {"en-za", "ENG"}, {"en-tt", "ENG"}, {"en-us", "ENG"}, {"en", "ENG"},    {"fr-be", "FRE"},
    {"fr-ca", "FRE"}, {"fr-lu", "FRE"}, {"fr", "FRE"},    {"fr-ch", "FRE"}, {"de-at", "GER"},
    {"de-li", "GER"}, {"de-lu", "GER"}, {"de", "GER"},    {"de-ch", "GER"}, {"it", "ITA"},
    {"it-ch", "ITA"}, {"ja", "jpn"},    {"no", "NO"},     {"pt-br", "PT"},  {"pt", "PT"},
    {"es-ar", "SPA"}, {"es-bo", "SPA"}, {"es-cl", "SPA"}, {"es-co", "SPA"}, {"es-cr", "SPA"},
    {"es-ec", "SPA"}, {"es-sv", "SPA"}, {"es-gt", "SPA"}, {"es-hn", "SPA"}, {"es-mx", "SPA"},
    {"es-ni", "SPA"}, {"es-pa", "SPA"}, {"es-py", "SPA"}, {"es-pe", "SPA"}, {"es-pr", "SPA"},
    {"es-uy", "SPA"}, {"es-ve", "SPA"}, {"es", "SPA"},    {"es-do", "SPA"}, {"sv-fi", "SE"},
    {"sv", "SE"},
};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;  // '=' and every character outside the alphabet
}

// The length check comes first, so a text that ends too early gives false and is not read past its
// end.
bool all_digits(const std::string &s, size_t at, size_t n) {
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; i++)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// "Sun Nov  6 08:49:37 1994" -> "Sun, 06 Nov 1994 08:49:37 GMT"; false when not that shape.
bool from_asctime(const std::string &v, std::string *out) {
  // The shape has fixed columns: weekday at 0, month at 4, day at 8, time at 11 and year at 20, 24
  // characters in all. The two colons of the time, at 13 and 16, identify it.
  if (v.size() < 24 || v[13] != ':' || v[16] != ':') return false;
  std::string day = v.substr(8, 2);
  // This form pads a one-digit day with a blank, while the target form wants a zero: " 6" becomes
  // "06".
  if (day[0] == ' ') day[0] = '0';
  char buf[IMS_TEXT_MAX];
  int n = snprintf(buf, sizeof buf, "%3.3s, %2.2s %3.3s %4.4s %8.8s GMT%.200s", v.c_str(),
                   day.c_str(), v.c_str() + 4, v.c_str() + 20, v.c_str() + 11, v.c_str() + 24);
  if (n < 0 || static_cast<size_t>(n) >= sizeof buf) return false;
  *out = buf;
  return true;
}

// "Sunday, 06-Nov-94 08:49:37 GMT" -> "Sun, 06 Nov 1994 08:49:37 GMT"; false when not that shape.
bool from_rfc850(const std::string &v, std::string *out) {
  size_t comma = v.find(',');
  if (comma == std::string::npos || comma < 3) return false;
  // Cutting the weekday to three letters puts the rest at fixed places whatever its length:
  // "Sunday, 06-Nov-94" becomes "Sun, 06-Nov-94", with the hyphens at 7 and 11 and the year at 12.
  std::string s = v.substr(0, 3) + v.substr(comma);
  if (s.size() < 12 || s[7] != '-' || s[11] != '-') return false;
  s[7] = ' ';
  s[11] = ' ';
  // Only a year of exactly two digits is widened; in "1994" the character at 14 is a digit, so the
  // year stays as it is.
  if (all_digits(s, 12, 2) && (s.size() == 14 || s[14] == ' ')) {
    int year = (s[12] - '0') * 10 + (s[13] - '0');
    // The century turns at 70: 94 becomes 1994 and 70 becomes 1970, while 69 becomes 2069.
    s.insert(12, year > 69 ? "19" : "20");
  }
  *out = s;
  return true;
}

}  // namespace

uint32_t MatchHttpMethod(const char *line, const char **name, size_t *entry_length) {
  for (const MethodEntry &m : METHODS) {
    size_t n = strlen(m.entry);
    if (OSStrnicmp(line, m.entry, static_cast<int>(n)) == 0 && strlen(line) >= n) {
      if (name) *name = METHOD_NAMES[m.code];
      // This length includes the blank, so line plus *entry_length points at the first character
      // after it.
      if (entry_length) *entry_length = n;
      return m.code;
    }
  }
  return METHOD_NONE;
}

const char *HttpMethodName(uint32_t code) {
  return code < sizeof METHOD_NAMES / sizeof METHOD_NAMES[0] ? METHOD_NAMES[code] : "";
}

const char *SkipWhiteSpace(const char *text) {
  while (text && is_space(*text)) text++;
  return text;
}

const char *FindSubString(const char *text, const char *sought, int ignore_case) {
  if (!text || !sought || !*sought) return nullptr;
  size_t n = strlen(sought);
  for (const char *p = text; *p; p++) {
    if (ignore_case ? OSStrnicmp(p, sought, static_cast<int>(n)) == 0 && strlen(p) >= n
                    : strncmp(p, sought, n) == 0)
      return p;
  }
  return nullptr;
}

// Each group of four characters carries 6 bits apiece and gives three bytes: "TWFu" has the values
// 19, 22, 5 and 46 and decodes to "Man". One to three characters left over at the end are ignored.
int DecodeBase64(const char *text, char *buffer, size_t capacity) {
  if (!text || !buffer) return -1;
  size_t groups = strlen(text) / 4;
  // The room is checked before padding is taken off, because the loop writes three bytes for each
  // group. "TWE=" yields two bytes but needs a capacity of 4.
  if (groups * 3 + 1 > capacity) return -1;
  int padding = 0;
  for (size_t g = 0; g < groups; g++) {
    const char *in = text + g * 4;
    if (in[0] == '=' || in[1] == '=') return -1;
    uint32_t bits = 0;
    for (int i = 0; i < 4; i++) {
      if (in[i] == '=') padding++;
      bits = (bits << 6) | static_cast<uint32_t>(base64_value(in[i]));
    }
    buffer[g * 3] = static_cast<char>(bits >> 16);
    buffer[g * 3 + 1] = static_cast<char>(bits >> 8);
    buffer[g * 3 + 2] = static_cast<char>(bits);
  }
  // Each '=' stands for one byte less: "TWE=" gives 3 - 1 = 2 bytes, "Ma". The NUL then overwrites
  // the first surplus byte.
  int length = static_cast<int>(groups * 3) - padding;
  buffer[length] = '\0';
  return length;
}

char *NormalizeIfModifiedSince(const char *value, char *out, size_t size) {
  if (!out || size == 0) return out;
  std::string v = value ? value : "";
  std::string result = v;
  // The fourth character tells the forms apart: a comma means the value already has the target
  // form, a blank means the asctime form, and anything else is tried as the RFC 850 form. When a
  // rewrite fails, result still holds the original value.
  if (v.size() <= 199 && v.size() >= 4 && v[3] != ',') {
    std::string rewritten;
    bool ok = v[3] == ' ' ? from_asctime(v, &rewritten) : from_rfc850(v, &rewritten);
    if (ok) result = rewritten;
  }
  snprintf(out, size, "%s", result.c_str());
  return out;
}

const char *LanguageCodeForTag(const char *tag, size_t length) {
  for (const LanguageRow &row : LANGUAGES) {
    // The length is compared first because tag points into a longer header value and has no NUL at
    // its end.
    if (strlen(row.tag) == length && OSStrnicmp(tag, row.tag, static_cast<int>(length)) == 0)
      return row.code;
  }
  return nullptr;
}

// Weights such as ";q=0.8" are cut off and ignored, so list order decides. For "fr-ca, de;q=0.8"
// the result is "GER" when that is the default, because a later tag matches it; with the default
// "ENG" it is "FRE", the first tag with a code.
const char *ChooseLanguage(const char *value, const char *default_code) {
  const char *first = nullptr;
  const char *p = value;
  while (p && *p) {
    const char *end = strchr(p, ',');
    if (!end) end = p + strlen(p);
    // The search ends at this element's comma, so a ';' of a later element is not taken for this
    // one.
    const char *cut = static_cast<const char *>(memchr(p, ';', static_cast<size_t>(end - p)));
    const char *stop = cut ? cut : end;
    const char *start = p;
    while (start < stop && is_space(*start)) start++;
    while (stop > start && is_space(stop[-1])) stop--;
    if (const char *code = LanguageCodeForTag(start, static_cast<size_t>(stop - start))) {
      if (OSStricmp(code, default_code) == 0) return default_code;
      if (!first) first = code;
    }
    // At the last element p stays on the NUL, which ends the loop; stepping on would leave the
    // string.
    p = *end ? end + 1 : end;
  }
  return first ? first : default_code;
}

}  // namespace wscore
