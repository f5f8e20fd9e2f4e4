// The tables and texts of a response: status reasons, MIME types by file extension and the
// HTTP dates, all formatted in the C locale whatever LANG says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace wscore {

// The reason text of code, also copied into buffer (at least STATUS_TEXT_MAX bytes) when one is
// given. A code outside the table gets "Status Code Class, <class>, Code <code>".
inline constexpr size_t STATUS_TEXT_MAX = 64;
const char *GetHttpStatusText(int code, char *buffer);

struct MimeType {
  const char *type;
  uint32_t mode;  // HttpTransferMode
};
// The type and transfer mode of a file by its extension; "text/html" with mode 0 for others.
MimeType LookupMimeType(const char *file_name);

// "%a, %d %b %Y %H:%M:%S GMT" (RFC 1123, RFC 2616 section 3.3.1) of a broken-down UTC time.
char *FormatHttpDate(const struct tm *time, char *buffer, size_t size);
// The current time in that form.
char *GetHttpDateNow(char *buffer, size_t size);
// "%B %d, %Y %I:%M:%S %p" of a broken-down time.
char *FormatDisplayDate(const struct tm *time, char *buffer, size_t size);
// Buffers for the dates above are at least this long.
inline constexpr size_t HTTP_DATE_MAX = 64;

}  // namespace wscore
