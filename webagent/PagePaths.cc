/*
 * Builds the agent's directory paths and rewrites request paths while keeping a private root at
 * their front intact. GetImagePath puts that root before the configured path; PrivateRootLength
 * measures it again, so that NormalizeRequestPath does not lowercase it and UseErrorPage does not
 * cut inside it.
 */
#include "webagent/PagePaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/paths.h"
#include "webagent/Errors.h"
#include "webagent/MessageTable.h"
#include "webagent/TemplateFile.h"

namespace wa {

size_t PrivateRootLength(const std::string &path) {
  const std::string prefix = rt::suite_root();
  return !prefix.empty() && path.compare(0, prefix.size(), prefix) == 0 ? prefix.size() : 0;
}

std::string GetImagePath() {
  // Computed on each call (cheap): a private root may change while a test process runs.
  std::string path = LoadString2(IDS_IMAGE_PATH);
  if (path.empty()) ThrowDirectoryError(IDS_SYS_DIR_NOT_FOUND, __LINE__, "PagePaths");
  return rt::suite_root() + NormalizePath(path);
}

std::string GetTemplateRoot() { return GetImagePath() + "/" + LoadString2(IDS_ISAPI_SUBDIR); }

std::string NormalizeRequestPath(const std::string &path) {
  std::string out = path;
  size_t last_slash = out.rfind('/');
  for (size_t i = PrivateRootLength(out); i < out.size(); ++i) {
    // Only backslashes before the last forward slash are converted: "A\B/C\D" becomes "a/b/c\d".
    if (out[i] == '\\' && last_slash != std::string::npos && i < last_slash) {
      out[i] = '/';
    } else {
      // The cast matters because tolower is undefined for negative char values.
      out[i] = char(tolower((unsigned char)out[i]));
    }
  }
  return out;
}

void UseErrorPage(std::string &path, int message_id) {
  const std::string agent = LoadString2(IDS_ISAPI_SUBDIR);
  size_t at = path.rfind(agent);
  // Cuts everything behind the last occurrence of the agent directory; without one, the page text
  // is appended to the whole path.
  if (at != std::string::npos && at >= PrivateRootLength(path)) path.erase(at + agent.size());
  path += LoadString(message_id);
}

bool IsTemplateRequest(const std::string &path) { return IsTemplateFile(path); }
bool IsFragmentRequest(const std::string &path) { return IsTemplateFragment(path); }

bool DirectoryExists(const std::string &path) {
  // The same answer as entering the directory, without moving the working directory of a
  // process whose other threads serve requests meanwhile.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void CreateTempDirectory(const std::string &root) {
  const std::string dir =
      root + "/" + LoadString2(IDS_ISAPI_SUBDIR) + "/" + LoadString2(IDS_TEMP_SUBDIR);
  // An existing directory is accepted, but a plain file of that name is an error. Only the last
  // level is created, so its parent must exist.
  if (::mkdir(dir.c_str(), 0700) != 0 && !(errno == EEXIST && DirectoryExists(dir))) {
    ThrowDirectoryError(IDS_TEMP_DIR_ERROR, __LINE__, "PagePaths", "");
  }
}

}  // namespace wa
