// The server's ini files: the installed <ExtensionBase>/vltwbsd.ini, its generated copy
// <ConfigBase>/homepage/vltwbsd.ini, and the section readers that apply them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wscore {
struct WBSOServer;
}

namespace wssvc {

inline constexpr char INI_FILE_NAME[] = "vltwbsd.ini";
// Larger ini files are not read: an ini file is a page of settings.
inline constexpr size_t INI_FILE_LIMIT = 1 << 20;

// Copy flags of a [HomePageFiles] entry.
inline constexpr uint32_t HOMEPAGE_COPY_ALWAYS = 1;
inline constexpr uint32_t HOMEPAGE_COPY_NEWER = 2;
inline constexpr uint32_t HOMEPAGE_COPY_VERSION = 4;

// The file's text as a NUL-terminated block in the server's pool (the caller frees it), or
// null when the file is missing or cannot be opened. Under critical section 3.
char *VltWbsoReadIniFile(wscore::WBSOServer *server, const char *path);
char *VltWbsoReadOnlyIniFile(wscore::WBSOServer *server, const char *path);

// The installed text, read once and held by the server (may be null). Caller holds section 2.
const char *installed_ini_text(wscore::WBSOServer *server);

// Applies the section readers to the installed file, then (not for a secondary process) to the
// home-page copy, whose options win and whose login URLs are added.
void ReadVltwbsdIniFiles(wscore::WBSOServer *server);

// Writes the home-page copy from the option string and drops both held texts. False when the
// file could not be replaced (a full disk, say): the old one is left whole.
bool VltWbsoSaveVltwbsdIniFile(wscore::WBSOServer *server);

// The next [HomePageFiles] file name into value and its HOMEPAGE_* flags into *flags; the
// returned line is null or *length 0 at the end. *cursor is null on the first call.
const char *GetHomePageFile(wscore::WBSOServer *server, const char **cursor, size_t *length,
                            char *value, size_t value_size, uint32_t *flags);

}  // namespace wssvc
