/*
 * Splits a help list file into header, items and footer, and writes such a list back out. The
 * constructor derives the component's directory from the path and then parses the file line by
 * line, cutting at the outer list's items and its end. Each finished piece becomes a HelpItem,
 * which names itself and relocates its links. Lists from several files are combined by moving
 * items between objects, after which Write puts out the result.
 */
#include "webagent/HelpFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "runtime/fd.h"
#include "webagent/MessageTable.h"
#include "webagent/StartupLog.h"

namespace wa {

// Help lines are at most this long; a longer one ends the parse.
static constexpr size_t HELP_LINE_MAX = 1023;

// The later of the last '/' and the last '\'.
static size_t last_separator(const std::string &path) {
  size_t slash = path.rfind('/');
  size_t back = path.rfind('\\');
  if (slash == std::string::npos) return back;
  if (back == std::string::npos) return slash;
  return slash > back ? slash : back;
}

// Drops the file name and the directory holding it from what follows the subdirectory name:
// "disk/help/eng/contents.htm" becomes "disk/help/eng" and then "disk/help". With fewer than two
// separators there is no name, which is logged.
static std::string directory_name_of(const std::string &path) {
  const std::string sub = LoadString2(IDS_ISAPI_SUBDIR);
  size_t w = path.find(sub);
  // The size test keeps substr from throwing when the path ends right after the subdirectory name.
  if (w != std::string::npos && w + sub.size() + 1 <= path.size()) {
    std::string rest = path.substr(w + sub.size() + 1);
    size_t cut = last_separator(rest);
    if (cut != std::string::npos) {
      rest.erase(cut);
      cut = last_separator(rest);
      if (cut != std::string::npos) return rest.erase(cut);
    }
  }
  writeLogFile(LoadString2(IDS_LOGMSG_BADHELPPATH) + path);
  return "";
}

HelpFile::HelpFile(const std::string &path) : directory_name_(directory_name_of(path)) {
  Parse(path);
}

// One line with a "\n" put back; false at the end and for a line over the limit.
static bool read_line(std::ifstream &in, std::string &line) {
  char buf[HELP_LINE_MAX + 1];
  // getline fails when the buffer fills before a line end, and the failed stream then ends every
  // later read too.
  if (!in.getline(buf, sizeof buf)) return false;
  line.assign(buf);
  line += '\n';
  return true;
}

void HelpFile::Parse(const std::string &path) {
  std::ifstream in(path);
  if (!in.is_open()) {
    writeLogFile(LoadString2(IDS_LOGMSG_FILEOPENERR) + path);
    return;
  }
  const std::string item_start = LoadString2(IDS_WEBHELP_ITEM_START);
  const std::string list_start = LoadString2(IDS_WEBHELP_LIST_START);
  const std::string list_end = LoadString2(IDS_WEBHELP_LIST_END);

  // Local links are made relative to the help file's own directory below the web root.
  size_t w = path.find(LoadString2(IDS_ISAPI_SUBDIR));
  // The added '/' guarantees that rfind below finds one. "/webagent/disk/help/eng/contents.htm" is
  // cut to "/webagent/disk/help/eng/"; a bare file name leaves "", which turns relocation off.
  std::string relative = "/" + (w == std::string::npos ? path : path.substr(w));
  relative.erase(relative.rfind('/'));
  if (!relative.empty()) relative += '/';

  std::string line;
  std::string current;
  bool in_item = false;
  while (!in_item && read_line(in, line)) {
    size_t li = line.find(item_start);
    if (li == std::string::npos) {
      header_ += line;
      continue;
    }
    // The first item may begin in mid-line; what stands before it still belongs to the header.
    header_ += line.substr(0, li);
    current = line.substr(li);
    in_item = true;
  }
  if (!in_item) return;  // header only

  auto finish_item = [&] {
    if (!current.empty()) items_.emplace_back(current, relative);
    current.clear();
  };
  // Counts the lists nested inside the current item. The outer list's own start is in the header,
  // so 0 means directly in the outer list.
  int depth = 0;
  while (read_line(in, line)) {
    size_t li = line.find(item_start);
    size_t ul = line.find(list_start);
    size_t end = line.find(list_end);
    // A line may hold one of the three markers at most, since the branches below handle one each.
    int kinds = (li != std::string::npos) + (ul != std::string::npos) + (end != std::string::npos);
    if (kinds > 1) {
      writeLogFile(LoadString2(IDS_LOGMSG_BADHELPFILE) + path);
      return;
    }
    // At a greater depth an item start falls through to the last branch, so nested items stay part
    // of their parent's text.
    if (li != std::string::npos && depth == 0) {
      current += line.substr(0, li);
      finish_item();
      current = line.substr(li);
    } else if (ul != std::string::npos) {
      ++depth;
      current += line;
    } else if (end != std::string::npos && depth == 0) {
      current += line.substr(0, end);
      finish_item();
      footer_ = line.substr(end);
      while (read_line(in, line)) footer_ += line;
      return;
    } else if (end != std::string::npos) {
      --depth;
      current += line;
    } else {
      current += line;
    }
  }
  // An item still open at the end of the file belongs to no list: it is dropped.
}

// Uses HelpItem's byte order, in which "Zip" comes before "array". Both lists must already be in
// that order.
void HelpFile::MergeByName(HelpFile &other) { items_.merge(other.items_); }

// Keeps the order of both lists, so the result need not be in name order, as MergeByName requires.
// other must be a different object.
void HelpFile::Append(HelpFile &other) { items_.splice(items_.end(), other.items_); }

void HelpFile::Write(const std::string &path) const {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    std::string dir = path.substr(0, slash);
    struct stat st {};
    // mkdir makes one level, so the parent must exist. A failure is noted, and the open below is
    // still tried.
    if ((stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) && mkdir(dir.c_str(), 0700) != 0) {
      writeLogFile(LoadString2(IDS_LOGMSG_DIRCREATEERR) + dir);
    }
  }
  rt::Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664));
  if (fd.get() < 0) {
    writeLogFile(LoadString2(IDS_LOGMSG_FILEOPENERR) + path);
    return;
  }
  std::string out = header_ + "\n";
  for (const HelpItem &item : items_) out += item.GetLink() + "\n";
  out += footer_ + "\n";
  if (!rt::write_all(fd.get(), out.data(), out.size())) {
    writeLogFile(LoadString2(IDS_LOGMSG_FILEOPENERR) + path);
  }
}

}  // namespace wa
