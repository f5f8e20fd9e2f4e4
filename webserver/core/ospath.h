// Paths and strings of the operating-system layer.
#pragma once

#include <cstddef>

namespace wscore {

// The default configuration base and fixed home of the debug and console files.
inline constexpr const char *WBEM_DIRECTORY = "/var/spool/veltra/wbem";

// The default base (under the suite root), cut to length - 1 characters; buffer.
char *OSGetWbemDirectory(char *buffer, size_t length);
// The same whatever the server name.
char *OSGetWbemDirectoryFor(const char *server_name, char *buffer, size_t length);
// "/" (buffer of at least 2).
char *OSGetWindowsDirectory(char *buffer);
char *OSGetCurrentDirectory(char *buffer, size_t length);
int OSSetCurrentDirectory(const char *path);

// Every '\' becomes '/' in place; null is left alone.
char *OSBackslashToSlash(char *path);
// Splits at the last '/': directory (or "." without one; directory may be null) and name.
void OSSplitFileName(const char *path, char *directory, size_t directory_size, char *name,
                     size_t name_size);
// An absolute path copied, or a relative one joined to the current directory with leading
// "./" dropped and each leading "../" removing one level; null when it does not fit.
char *OSFullPath(char *buffer, size_t size, const char *path);
// Joins a URL path to a root directory on a '/' boundary (one '/' between them); false when the
// path does not begin with '/' or the result does not fit.
bool OSJoinUnderRoot(const char *root, const char *path, char *out, size_t size);
// True when path is root or lies below it once links are resolved; a path that does not exist
// counts by its text, which then must hold no ".." segment.
bool OSPathInsideRoot(const char *root, const char *path);
// 1: the template engine compares paths ignoring case.
int OSCaseInsensitiveFileNames();

// At most n characters compared in lower case: the first difference; when one string ends first
// within n, length(a) - length(b); 0 otherwise.
int OSStrnicmp(const char *a, const char *b, int n);
int OSStricmp(const char *a, const char *b);
char *OSStrlwr(char *text);
char *OSStrupr(char *text);
// Removes the text up to and including the first ';' in place (all of it without one).
void StripFirstListItem(char *text);
// "jpn" when LANG begins with "jp" (any case), else "ENG".
const char *OSGetDefaultLanguage();

}  // namespace wscore
