// [WBSDConfiguration] records: key=value lines, white space trimmed, ';' lines are comments.
#include "webserver/core/ini_standin.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "webserver/core/debug.h"
#include "webserver/core/ospath.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/user_options.h"

namespace wscore {

namespace {

constexpr const char *TAG = "inifile";
constexpr char GENERATED_COMMENT[] =
    "; This is a generated file.  It will be modified each time an\r\n"
    "; WBSO is started.  Editing changes made to this file will not\r\n"
    "; be reflected until the affected WBSO's are restarted.  The\r\n"
    "; proper way to make configuration changes is to use the OPTIONS\r\n"
    "; link on the home page.\r\n\r\n";
// Pins the exact length of the text, so an edit to the comment must change this number too or the
// build stops.
static_assert(sizeof GENERATED_COMMENT - 1 == 283);

std::string trim(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && isspace(static_cast<unsigned char>(s[b]))) b++;
  while (e > b && isspace(static_cast<unsigned char>(s[e - 1]))) e--;
  return s.substr(b, e - b);
}

// Section 3 covers only the copy into memory and is the one the save function writes under, so a
// half-written file is not read. Parsing and applying the options run after it is left. A file
// that cannot be opened leaves the text empty and changes nothing.
void apply_file(WBSOServer *server, const std::string &path) {
  OSCriticalSection(3, TAG, __LINE__);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  OSEndCriticalSection(3, TAG, __LINE__);
  std::string line;
  bool in_section = false;
  while (std::getline(text, line)) {
    line = trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Each header line switches the section on or off, so keys before the first header or under
      // another one are skipped.
      in_section = OSStricmp(line.c_str(), "[WBSDConfiguration]") == 0;
      continue;
    }
    if (!in_section) continue;
    size_t eq = line.find('=');
    // The first '=' divides the line: "a = b=c" gives the key "a" and the value "b=c". A line
    // without one is passed on whole as the value, with an empty key.
    std::string key = eq == std::string::npos ? "" : trim(line.substr(0, eq));
    std::string value = eq == std::string::npos ? line : trim(line.substr(eq + 1));
    VltWbsoConfigureUserOptions(server, key.c_str(), value.c_str());
  }
}

}  // namespace

// The order matters: a later option replaces an earlier one, so the home-page copy must be applied
// last.
void ReadVltwbsdIniFiles(WBSOServer *server) {
  WBSOStartupConfig *cfg = server->StartupConfig;
  if (cfg->ExtensionBase[0]) apply_file(server, std::string(cfg->ExtensionBase) + "/vltwbsd.ini");
  if (cfg->Flags.get() & STARTUP_SECONDARY) return;
  apply_file(server, std::string(cfg->ConfigBase) + "/homepage/vltwbsd.ini");
}

void VltWbsoSaveVltwbsdIniFile(WBSOServer *server) {
  std::string path = std::string(server->StartupConfig->ConfigBase) + "/homepage/vltwbsd.ini";
  std::string out = GENERATED_COMMENT;
  // Section 2 is held while the option string is copied and left before section 3 is entered, so
  // this function does not hold both at once.
  OSCriticalSection(2, TAG, __LINE__);
  if (server->Options && *server->Options) {
    out += "[WBSDConfiguration]\r\n";
    std::string all = server->Options;
    size_t pos = 0;
    while (pos < all.size()) {
      size_t semi = all.find(';', pos);
      if (semi == std::string::npos) semi = all.size();
      // Empty pieces are dropped: "A=1;;B=2" gives the two lines "A=1" and "B=2".
      if (semi > pos) out += all.substr(pos, semi - pos) + "\r\n";
      pos = semi + 1;
    }
  }
  OSEndCriticalSection(2, TAG, __LINE__);
  OSCriticalSection(3, TAG, __LINE__);
  // The "w" replaces the old content, even when there are no options and only the comment is
  // written; the "e" closes the file on exec, so a started program does not inherit it.
  FILE *f = fopen(path.c_str(), "we");
  if (!f) {
    DebugPrint("VltWbsoSaveVltwbsdIniFile: error opening '%s'", path.c_str());
  } else {
    fwrite(out.data(), 1, out.size(), f);
    fclose(f);
  }
  OSEndCriticalSection(3, TAG, __LINE__);
}

}  // namespace wscore
