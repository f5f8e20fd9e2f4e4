/*
 * Joins four path parts into one string and cuts a path into the same four. Splitting takes the
 * drive or host and share off the front, then divides the rest at its last separator and last dot.
 * The parts keep their colon, separators and dot, so joining them in order gives the path again.
 * Sizes count the terminator, both as capacity and as the length reported back.
 */
#include "webserver/services/path.h"

#include <cstring>
#include <string_view>

namespace wssvc {

int OSMakePath(char *output, size_t *size, const char *drive, const char *directory,
               const char *name, const char *extension) {
  if (output == nullptr) return 0;
  if (size == nullptr || *size == 0) return 0;
  output[0] = '\0';
  size_t running = 0, written = 0;
  bool all = true;
  for (const char *part : {drive, directory, name, extension}) {
    if (part == nullptr) continue;
    size_t n = std::strlen(part);
    running += n;
    // A part left out still counts in running, so nothing after it is copied and output ends at a
    // whole part. With *size 8, "C:" and "\dir\" fit (7), "a" does not (8), and with ".txt" *size
    // becomes 13.
    if (running < *size) {
      std::memcpy(output + written, part, n);
      written += n;
      output[written] = '\0';
    } else {
      all = false;
    }
  }
  *size = running + 1;
  return all ? 1 : 0;
}

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Length of the host-or-drive part at the start of path.
size_t drive_length(std::string_view p) {
  size_t colon = p.find(':');
  if (colon != std::string_view::npos) return colon + 1;
  if (p.size() < 2 || !is_sep(p[0]) || !is_sep(p[1])) return 0;
  size_t i = 2;
  while (i < p.size() && !is_sep(p[i])) i++;  // host
  if (i >= p.size()) return 0;                // two separators and a host alone
  i++;
  while (i < p.size() && !is_sep(p[i])) i++;  // share
  // The separator after the share stays with the directory: \\host\share\dir gives 12.
  return i;
}

// Copies a requested part; false when it did not fit.
bool put(std::string_view part, char *out, size_t *size) {
  if (out == nullptr) return true;
  size_t capacity = size != nullptr ? *size : PATH_PART_MAX;
  bool fits = part.size() < capacity;
  if (fits) {
    // An empty part may have no data pointer at all; memcpy must not see it.
    if (!part.empty()) std::memcpy(out, part.data(), part.size());
    out[part.size()] = '\0';
  }
  if (size != nullptr) *size = part.size() + 1;
  return fits;
}

}  // namespace

int OSSplitPath(const char *path, char *drive, size_t *drive_size, char *directory,
                size_t *directory_size, char *name, size_t *name_size, char *extension,
                size_t *extension_size) {
  for (char *out : {drive, directory, name, extension})
    if (out != nullptr) out[0] = '\0';
  if (path == nullptr) return 0;
  std::string_view rest(path);
  size_t d = drive_length(rest);
  std::string_view drive_part = rest.substr(0, d);
  rest.remove_prefix(d);
  size_t last = rest.rfind('\\');
  if (last == std::string_view::npos) last = rest.rfind('/');
  size_t dir_len = last == std::string_view::npos ? 0 : last + 1;
  std::string_view dir_part = rest.substr(0, dir_len);
  rest.remove_prefix(dir_len);
  // The last dot decides: "a.tar.gz" gives "a.tar" and ".gz", ".profile" an empty name.
  size_t dot = rest.rfind('.');
  std::string_view name_part = dot == std::string_view::npos ? rest : rest.substr(0, dot);
  std::string_view ext_part = dot == std::string_view::npos ? std::string_view() : rest.substr(dot);
  bool ok = put(drive_part, drive, drive_size);
  // put stands before ok, so later parts are still copied after a misfit.
  ok = put(dir_part, directory, directory_size) && ok;
  ok = put(name_part, name, name_size) && ok;
  ok = put(ext_part, extension, extension_size) && ok;
  return ok ? 1 : 0;
}

}  // namespace wssvc
