// Byte-level helpers of the HTTP reader that need no request: method names, white space,
// sub-strings, Base64, If-Modified-Since dates and Accept-Language tags.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wscore {

// The method entry that begins line (case ignored; the blank after the name is part of the
// match): its code, and in *name the name without the blank. METHOD_NONE (0) when none matches.
uint32_t MatchHttpMethod(const char *line, const char **name, size_t *entry_length);
// The name of a method code ("GET", ...), or "" for an unknown code.
const char *HttpMethodName(uint32_t code);

// The first character that is not a blank, tab, CR, LF, vertical tab or form feed.
const char *SkipWhiteSpace(const char *text);
// The first occurrence of sought in text, compared ignoring case when ignore_case is set; null
// for a null argument or an empty sought text.
const char *FindSubString(const char *text, const char *sought, int ignore_case);

// Decodes text (standard alphabet, '=' padding) into buffer, cut to whole groups of four;
// characters outside the alphabet count as 0. The number of bytes, NUL-terminated behind them;
// -1 when a group has '=' among its first two characters or the bytes and the NUL do not fit.
int DecodeBase64(const char *text, char *buffer, size_t capacity);

// An If-Modified-Since value rewritten in the RFC 1123 form (RFC 2616 section 3.3.1 lists the
// three forms); a value in no known form, or longer than 199 characters, is copied unchanged.
// out holds at least IMS_TEXT_MAX bytes; the result is out.
inline constexpr size_t IMS_TEXT_MAX = 512;
char *NormalizeIfModifiedSince(const char *value, char *out, size_t size);

// The language code of an Accept-Language tag (compared ignoring case over its whole length),
// or null when the table has none.
const char *LanguageCodeForTag(const char *tag, size_t length);
// The language of an Accept-Language value for a server whose default is default_code: the
// first listed tag with a code, unless some tag's code is the default (then the default).
const char *ChooseLanguage(const char *value, const char *default_code);

}  // namespace wscore
