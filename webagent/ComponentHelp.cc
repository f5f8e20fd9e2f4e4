// The help half of the component registry: the sysgen reset and the merge of every
// component's help contents, help index and help map.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "runtime/fd.h"
#include "webagent/Component.h"
#include "webagent/HelpFile.h"
#include "webagent/HelpLog.h"
#include "webagent/MessageTable.h"
#include "webagent/StartupLog.h"
#include "webagent/UnixDef.h"

namespace wa {

// The language directories, in merge order.
static constexpr int LANGUAGES[] = {IDS_ENGLISH_DIRECTORY, IDS_JAPAN_DIRECTORY,
                                    IDS_FRENCH_DIRECTORY,  IDS_GERMAN_DIRECTORY,
                                    IDS_SPANISH_DIRECTORY, IDS_ITALIAN_DIRECTORY};

static constexpr size_t COPY_BLOCK = 512;

std::string InsertLanguageDir(const std::string &path, const std::string &language) {
  size_t slash = path.rfind('/');
  size_t back = path.rfind('\\');
  // npos is the largest size_t, so std::max may only be used once both separators were found;
  // otherwise it would pick the missing one.
  size_t at = slash == std::string::npos  ? back
              : back == std::string::npos ? slash
                                          : std::max(slash, back);
  if (at == std::string::npos) return path;
  // The separator stays with the file name: "/a/help/x.cnt" with "/eng" is cut into "/a/help" and
  // "/x.cnt" and gives "/a/help/eng/x.cnt".
  return path.substr(0, at) + language + path.substr(at);
}

bool FileExists(const std::string &path) {
  FindData d;
  FindHandle h = FindFirstFile(path, d);
  return h.valid();
}

// When nothing is found, time and size keep their earlier values.
bool GetFileTimeAndSize(const std::string &path, std::string &time, std::string &size) {
  FindData d;
  FindHandle h = FindFirstFile(path, d);
  if (!h.valid()) return false;
  time = std::to_string(d.write_time);
  size = std::to_string(d.size);
  return true;
}

static bool is_directory(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Component::ResetSysgenDir(const std::string &path) {
  // A directory just made has nothing to clear. A failed mkdir is only logged, and the start goes
  // on.
  if (!is_directory(path)) {
    if (mkdir(path.c_str(), 0700) != 0) writeLogFile(LoadString2(IDS_LOGMSG_DIRCREATEERR) + path);
    return;
  }
  FindData d;
  FindHandle h = FindFirstFile(path + "/*", d);
  for (bool more = h.valid(); more; more = FindNextFile(h, d) == 0) {
    // The dot test also leaves out "." and "..", without which the loop below would delete files
    // in sysgen itself and in its parent.
    if ((d.mode & S_IFMT) != S_IFDIR || d.name[0] == '.') continue;
    const std::string sub = path + "/" + d.name;
    FindData f;
    FindHandle files = FindFirstFile(sub + "/*.*", f);
    for (bool more_files = files.valid(); more_files; more_files = FindNextFile(files, f) == 0) {
      if ((f.mode & S_IFMT) != S_IFDIR) unlink((sub + "/" + f.name).c_str());
    }
    rmdir(sub.c_str());  // fails quietly while something is left in it
  }
  // Without its record the help is merged again: the merged files just removed come back.
  unlink((path + "/" + LoadString2(IDS_HELP_FILE_LOG)).c_str());
}

// Works in two passes. The first lists the path, time and size of each help file that exists; the
// second merges, unless the log finds that list unchanged.
void Component::MergeHelp(const std::string &sysgen) {
  const std::string &dir = GetPath();
  std::vector<HelpLogRecord> current;
  bool found[std::size(LANGUAGES)] = {};
  auto add = [&](const std::string &path) {
    std::string time, size;
    // A missing file is left out of the list, so its later appearance changes the list and leads
    // to a new merge.
    if (!GetFileTimeAndSize(path, time, size)) return false;
    current.emplace_back(path, time, size);
    return true;
  };
  for (size_t i = 0; i < std::size(LANGUAGES); ++i) {
    const std::string language = LoadString2(LANGUAGES[i]);
    for (const auto &c : List()) {
      for (const std::string *value : {&c->GetCntnts(), &c->GetIdx()}) {
        // One file in a language is enough to have that language merged. Without this mark,
        // merge_lists would fall back to English for every component and fill unused languages
        // with English help.
        if (!value->empty() && add(InsertLanguageDir(dir + *value, language))) found[i] = true;
      }
    }
  }
  // Maps have no language directory, so each is listed once.
  for (const auto &c : List()) {
    if (!c->GetMap().empty()) add(dir + c->GetMap());
  }

  HelpLog log(sysgen + "/" + LoadString2(IDS_HELP_FILE_LOG));
  if (log.IsUnchanged(current)) return;
  for (size_t i = 0; i < std::size(LANGUAGES); ++i) {
    if (found[i]) MergeHelpIndexes(LoadString2(LANGUAGES[i]), sysgen);
  }
  MergeHelpMaps(sysgen);
  // Saved last, so that a start cut short during the merge does not leave a record of it as done.
  log.Save(current);
}

// The merged help list of one kind: every component's file of that kind for the language (the
// English one when the language has none), combined by merge.
static void merge_lists(const std::string &language, const std::string &output,
                        const std::string &(Component::*value_of)() const,
                        void (HelpFile::*combine)(HelpFile &)) {
  const std::string &dir = Component::GetPath();
  const std::string english = LoadString2(IDS_ENGLISH_DIRECTORY);
  // Empty until the first file is found. That file becomes the base and later ones are combined
  // into it, so the component order shapes the result; with no file at all, no output is written.
  std::optional<HelpFile> merged;
  for (const auto &c : Component::List()) {
    const std::string &value = (*c.*value_of)();
    if (value.empty()) continue;
    std::string path = InsertLanguageDir(dir + value, language);
    // The fallback is decided per component, so one merged list can mix languages: a component
    // without a French file adds its English one. English itself has nothing to fall back to.
    if (!FileExists(path) && language != english) path = InsertLanguageDir(dir + value, english);
    if (!FileExists(path)) {
      writeLogFile(LoadString2(IDS_LOGMSG_NOHELPFOUND) + value);
      continue;
    }
    HelpFile file(path);
    if (!merged) {
      merged.emplace(std::move(file));
    } else {
      ((*merged).*combine)(file);
    }
  }
  if (merged) merged->Write(output);
}

// Contents lists are put one after the other, while index lists are merged by name. The language
// text brings its own leading slash, as in "/eng", so none is added after sysgen.
void Component::MergeHelpIndexes(const std::string &language, const std::string &sysgen) {
  merge_lists(language, sysgen + language + "/" + LoadString2(IDS_HELP_CONTENTS_FILE),
              &Component::GetCntnts, &HelpFile::Append);
  merge_lists(language, sysgen + language + "/" + LoadString2(IDS_HELP_INDEX_FILE),
              &Component::GetIdx, &HelpFile::MergeByName);
}

// Joins the components' maps byte for byte in list order, with no language involved. The output is
// emptied on opening, so it exists but is empty when no component has a map.
void Component::MergeHelpMaps(const std::string &sysgen) {
  const std::string output = sysgen + "/" + LoadString2(IDS_HELP_MAP_FILE);
  rt::Fd out(open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664));
  if (out.get() < 0) {
    writeLogFile(LoadString2(IDS_LOGMSG_FILEOPENERR) + output);
    return;
  }
  for (const auto &c : List()) {
    if (c->GetMap().empty()) continue;
    const std::string path = GetPath() + c->GetMap();
    if (!FileExists(path)) {
      writeLogFile(LoadString2(IDS_LOGMSG_NOHELPFOUND) + path);
      continue;
    }
    rt::Fd in(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
      writeLogFile(LoadString2(IDS_LOGMSG_FILEOPENERR) + path);
      continue;
    }
    char block[COPY_BLOCK];
    while (true) {
      ssize_t n = read(in.get(), block, sizeof block);
      // A read interrupted by a signal has taken no data and is simply repeated.
      if (n < 0 && errno == EINTR) continue;
      // A map of 1300 bytes is copied as 512, 512 and 276; the next read returns 0 and ends the
      // loop.
      if (n <= 0 || !rt::write_all(out.get(), block, static_cast<size_t>(n))) break;
    }
  }
}

}  // namespace wa
