/*
 * Creates the directories above a path from the top down, so each parent exists before its child;
 * the part after the last slash is never made.
 */
#include "webserver/core/directories.h"

#include <sys/stat.h>

#include <string>

#include "webserver/core/files.h"
#include "webserver/core/sections.h"

namespace wscore {

void CreateParentDirectories(const char *path) {
  std::string p(path);
  // The search starts at 1 to skip the root slash: "/a/b/c" gives "/a", then "/a/b".
  for (size_t slash = p.find('/', 1); slash != std::string::npos; slash = p.find('/', slash + 1)) {
    std::string dir = p.substr(0, slash);
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) continue;
    SectionLock lock(CS_DIRECTORY, "file", __LINE__);
    OSCreateDirectory(dir.c_str());
  }
}

}  // namespace wscore
