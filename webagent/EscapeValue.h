// The text of a MIB value as it may stand inside a JavaScript string of a page.
#pragma once

#include <string>

namespace wa {

// Bytes below 0x20 and above 0x7E become "&#" and three decimal digits; the five characters
// < " ' > and backslash become &#060 &#034 &#039 &#062 &#092 (no closing semicolon). A Shift-JIS
// pair (lead 0x81-0x9F or 0xE0-0xFC, then a byte of 0x40 or above) keeps its lead byte, and its
// trail byte when that is 0x80 or above; a trail byte below 0x80 is escaped like any other byte,
// so a backslash after a lead byte cannot end the string. A lead byte without such a trail byte
// is dropped.
std::string EscapeValue(const std::string &value);

}  // namespace wa
