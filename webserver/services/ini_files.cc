// Reading, applying and regenerating the server's ini files.
#include "webserver/services/ini_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "webserver/core/debug.h"
#include "webserver/core/files.h"
#include "webserver/core/ospath.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/user_options.h"
#include "webserver/services/acl.h"
#include "webserver/services/ini.h"
#include "webserver/services/sharedfile.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "inifile";
constexpr char GENERATED_COMMENT[] =
    "; This is a generated file.  It will be modified each time an\r\n"
    "; WBSO is started.  Editing changes made to this file will not\r\n"
    "; be reflected until the affected WBSO's are restarted.  The\r\n"
    "; proper way to make configuration changes is to use the OPTIONS\r\n"
    "; link on the home page.\r\n\r\n";
// Pins the length of the comment block, so a change to its text must change this number too.
static_assert(sizeof GENERATED_COMMENT - 1 == 283);

using SectionReader = void (*)(wscore::WBSOServer *server, const char *key, const char *value);
using SectionWriter = void (*)(wscore::WBSOServer *server, std::string *out);

// Adds one URL to the server's semicolon-separated LoginUrls string. With "/a" already there,
// "Url=/b" makes it "/a;/b".
void read_login_url(wscore::WBSOServer *server, const char *key, const char *value) {
  // A line without "=" has an empty key that the key rule would let through; an empty
  // prefix would exempt every URL from the login, so neither adds one.
  if (key[0] == '\0' || value[0] == '\0' || !ini_key_matches(key, "Url")) return;
  std::string url = value;
  while (!url.empty() && isspace(static_cast<unsigned char>(url.back()))) url.pop_back();
  // The lock covers the test, the separator and the URL together, so another holder of CS_SERVER
  // does not see the list with a dangling separator.
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  if (server->LoginUrls && server->LoginUrls[0])
    wscore::AppendPoolString(&server->PoolRoot, &server->PoolGroup, &server->LoginUrls, ";", TAG,
                             __LINE__);
  wscore::AppendPoolString(&server->PoolRoot, &server->PoolGroup, &server->LoginUrls, url.c_str(),
                           TAG, __LINE__);
}

void read_user_option(wscore::WBSOServer *server, const char *key, const char *value) {
  wscore::VltWbsoConfigureUserOptions(server, key, value);
}

void write_user_options(wscore::WBSOServer *server, std::string *out) {
  std::string options;
  {
    // The options are copied under the lock and formatted after it is released.
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    if (server->Options) options = server->Options;
  }
  if (options.empty()) return;
  *out += "[WBSDConfiguration]\r\n";
  size_t pos = 0;
  // Each piece between semicolons becomes a line of its own and empty pieces are dropped:
  // "A=1;;B=2" yields "A=1" and "B=2". Setting pos past the semicolon, or past the end for the
  // last piece, finishes the loop.
  while (pos < options.size()) {
    size_t semi = options.find(';', pos);
    if (semi == std::string::npos) semi = options.size();
    if (semi > pos) *out += options.substr(pos, semi - pos) + "\r\n";
    pos = semi + 1;
  }
}

// A null reader makes dispatch pass over the section's lines, and a null writer leaves the section
// out of the saved file. The [HomePageFiles] entries are fetched by GetHomePageFile instead.
struct SectionRow {
  const char *header;
  SectionReader reader;
  SectionWriter writer;
};

constexpr SectionRow SECTIONS[] = {
    {"[HomePageFiles]", nullptr, nullptr},
    {"[LoginUrls]", read_login_url, nullptr},
    {"[DefaultUserGroups]", nullptr, nullptr},
    {"[ManagementServers]", nullptr, nullptr},
    {"[WBSDConfiguration]", read_user_option, write_user_options},
};

// Walks the whole text once and hands each record to the reader of the section it stands in. Null
// text, from a file that could not be read, yields no lines, so callers need not test for it.
void dispatch(wscore::WBSOServer *server, const char *text) {
  const SectionRow *row = nullptr;
  const char *cursor = nullptr;
  size_t length = 0;
  while (const char *line = GetIniLine(text, &cursor, &length, 1)) {
    if (line[0] == '[') {
      // The row is cleared first so that lines under an unknown header are ignored rather than
      // given to the previous section's reader. The whole header line must equal a row's header,
      // unlike the prefix match of FindIniSection.
      row = nullptr;
      std::string header(line, length);
      for (const SectionRow &r : SECTIONS)
        if (wscore::OSStricmp(header.c_str(), r.header) == 0) row = &r;
      continue;
    }
    if (!row || !row->reader) continue;
    char key[INI_KEY_SIZE], value[INI_VALUE_SIZE];
    GetNameValuePair(line, length, key, sizeof key, value, sizeof value);
    row->reader(server, key, value);
  }
}

// Returns the file's text as a pool allocation, or null when the file is missing, is not a regular
// file or cannot be read within INI_FILE_LIMIT. VltWbsoReadIniFile and VltWbsoReadOnlyIniFile
// differ only in the open flags and the label they pass.
char *read_ini(wscore::WBSOServer *server, const char *path, int flags, const char *label) {
  wscore::SectionLock lock(wscore::CS_DIRECTORY, TAG, __LINE__);
  struct stat st;
  // Reading never creates a settings file: a missing one simply has no sections.
  int fd = lstat(path, &st) == 0 && S_ISREG(st.st_mode)
               ? VltWbsoOpenSharedFileWithWait(path, flags, wscore::OS_LOCK_WRITE, SHARED_FILE_MODE,
                                               SHARED_WAIT_SECONDS)
               : -1;
  std::string text;
  bool ok = fd >= 0 && shared_read_all(fd, &text, INI_FILE_LIMIT);
  if (fd >= 0) close(fd);
  if (!ok) {
    if (wscore::DebugCategoryEnabled(wscore::DEBUG_INFORMATION))
      wscore::DebugPrint("%s: error opening '%s'", label, path);
    return nullptr;
  }
  // The extra byte holds the NUL that every scan in the ini functions relies on to stop.
  auto *out = static_cast<char *>(wscore::VltWbsoCallocMemory(&server->PoolRoot, &server->PoolGroup,
                                                              1, text.size() + 1, TAG, __LINE__));
  memcpy(out, text.data(), text.size());
  return out;
}

std::string installed_path(wscore::WBSOServer *server) {
  return std::string(server->StartupConfig->ExtensionBase) + "/" + INI_FILE_NAME;
}

std::string home_page_path(wscore::WBSOServer *server) {
  return std::string(server->StartupConfig->ConfigBase) + "/homepage/" + INI_FILE_NAME;
}

}  // namespace

char *VltWbsoReadIniFile(wscore::WBSOServer *server, const char *path) {
  return read_ini(server, path, SHARED_OPEN, "VltWbsoReadIniFile");
}

char *VltWbsoReadOnlyIniFile(wscore::WBSOServer *server, const char *path) {
  return read_ini(server, path, 0, "VltWbsoReadOnlyIniFile");
}

// Loads the installed file on first use and returns the server's cached copy, which callers must
// not free. Both callers hold CS_SERVER around it because it sets InstalledIni. A failed read
// leaves the field null, so the next call tries again.
const char *installed_ini_text(wscore::WBSOServer *server) {
  if (!server->InstalledIni && server->StartupConfig->ExtensionBase[0])
    server->InstalledIni = VltWbsoReadIniFile(server, installed_path(server).c_str());
  return server->InstalledIni;
}

// The installed file is applied before the site's, so the site's login URLs are appended after the
// installed ones. CS_SERVER is held only to fetch each text, as readers such as read_login_url
// take it themselves.
void ReadVltwbsdIniFiles(wscore::WBSOServer *server) {
  const char *installed;
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    installed = installed_ini_text(server);
  }
  dispatch(server, installed);
  // A secondary process stops here and does not apply the site's file.
  if (server->StartupConfig->Flags.get() & wscore::STARTUP_SECONDARY) return;
  const char *home;
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    if (!server->HomePageIni)
      server->HomePageIni = VltWbsoReadIniFile(server, home_page_path(server).c_str());
    home = server->HomePageIni;
  }
  dispatch(server, home);
}

// Builds the new text from the server's current state through the section writers, not from the
// old file.
bool VltWbsoSaveVltwbsdIniFile(wscore::WBSOServer *server) {
  std::string out = GENERATED_COMMENT;
  for (const SectionRow &r : SECTIONS)
    if (r.writer) r.writer(server, &out);
  std::string path = home_page_path(server);
  bool saved;
  {
    // Never rewritten in place: a full disk or a kill halfway would leave a cut file.
    wscore::SectionLock lock(wscore::CS_DIRECTORY, TAG, __LINE__);
    saved = shared_rewrite_file(path, out, "VltWbsoSaveVltwbsdIniFile");
  }
  // Both cached texts are dropped even if saving failed, so the next use reads the files again.
  // CS_DIRECTORY has been released by now; the reading path takes it inside CS_SERVER, and nesting
  // the two the other way round could deadlock.
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  wscore::VltWbsoFreeMemoryAndNull(&server->InstalledIni, TAG, __LINE__);
  wscore::VltWbsoFreeMemoryAndNull(&server->HomePageIni, TAG, __LINE__);
  return saved;
}

const char *GetHomePageFile(wscore::WBSOServer *server, const char **cursor, size_t *length,
                            char *value, size_t value_size, uint32_t *flags) {
  const char *text;
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    text = installed_ini_text(server);
  }
  *flags = 0;
  char key[INI_KEY_SIZE];
  const char *line = VltWbsoGetSectionRecord(text, "HomePageFiles", cursor, length, key, sizeof key,
                                             value, value_size);
  // A line without "=" has an empty key, which matches "File", so a bare "index.htm" is accepted
  // too. A line with another key is returned with its value unsplit and no flags.
  if (!line || *length == 0 || !ini_key_matches(key, "File")) return line;
  char *semi = strchr(value, ';');
  if (semi) {
    *semi = '\0';
    // The value is cut at the semicolon and the options after it are split at "&".
    // "index.htm;CopyNewer&UseVersion" leaves "index.htm" in value and sets the newer and version
    // flags.
    for (char *item = semi + 1; item;) {
      char *amp = strchr(item, '&');
      if (amp) *amp++ = '\0';
      while (isspace(static_cast<unsigned char>(*item))) item++;
      // Only the start of the item is compared, ignoring case, so trailing blanks do not matter.
      // Unknown options are ignored.
      auto starts = [item](const char *option) {
        return wscore::OSStrnicmp(item, option, static_cast<int>(strlen(option))) == 0;
      };
      if (starts("CopyNewer") || starts("UseNewer")) *flags |= HOMEPAGE_COPY_NEWER;
      if (starts("CopyAlways") || starts("UseAlways")) *flags |= HOMEPAGE_COPY_ALWAYS;
      if (starts("CopyVersion") || starts("UseVersion")) *flags |= HOMEPAGE_COPY_VERSION;
      item = amp;
    }
  }
  // Blanks before the semicolon were inside the value when GetNameValuePair trimmed it, so they
  // are removed now.
  TrimTrailingSpaces(value);
  return line;
}

}  // namespace wssvc
