// The line syntax of ini files: lines, sections and key=value records of a text in memory.
//
// Lines end at CR or LF; leading white space and blank lines are skipped; ";" starts a comment
// line and "[" a section header. A record's key is the text before the first "=", its value the
// rest of the line, both trimmed; a line without "=" has an empty key and is all value.
#pragma once

#include <cstddef>

namespace wssvc {

inline constexpr size_t INI_KEY_SIZE = 80;
inline constexpr size_t INI_VALUE_SIZE = 300;

// The next line that is not a comment, from *cursor (null: the text's start), or null when no
// line is left (*length 0). *cursor moves to the end of the returned line. In section mode
// (whole_file 0) a header line ends the section: it is returned with *length 0.
const char *GetIniLine(const char *text, const char **cursor, size_t *length, int whole_file);

// Splits the line's first length bytes into key and value; a part that does not fit its buffer
// is left empty.
void GetNameValuePair(const char *line, size_t length, char *key, size_t key_size, char *value,
                      size_t value_size);

// The position after the first header that starts with "[" and name (case ignored), or null
// (with a debug line).
const char *FindIniSection(const char *text, const char *name);

// The next record of the section: on the first call *cursor is null. Returns its line with
// *length non-zero, or *length 0 at the section's end (or when the section is missing).
const char *VltWbsoGetSectionRecord(const char *text, const char *section, const char **cursor,
                                    size_t *length, char *key, size_t key_size, char *value,
                                    size_t value_size);

// The key rule: key matches name when, case ignored, it equals name or is a leading part of it
// (an empty key matches every name).
bool ini_key_matches(const char *key, const char *name);

}  // namespace wssvc
