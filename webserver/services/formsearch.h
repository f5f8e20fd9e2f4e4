// Which file a template name stands for: the site's copy under <ConfigBase>/homepage, the
// extension's own directory, the user cache, per language with English as the fallback, the
// form (".frm") behind an ".htm" page, and members of registered page archives.
//
// Names are confined to their roots: a relative part with a ".." component is refused, and a
// candidate is taken only when, links resolved, it lies below its root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "webserver/core/pool.h"

namespace wssvc {

struct FormRequest;

// One entry of the server's HomePageEntries list: a site copy installed from an extension.
struct HomePageEntry {
  HomePageEntry *next;
  uint32_t length;
  char *path;
  int32_t recorded;  // the file's modification time when it was installed
};

// The language directories to try: the request's language (lower case), "eng", then "" (no
// language directory). An "ENG" request or none tries "eng" and "".
std::vector<std::string> form_languages(const std::string &language);

// 1 when text has a ".." path component or a NUL among its length bytes.
int unsafe_relative_name(const char *text, size_t length);
// 1 when path exists and, links resolved, lies below root (or is root).
int path_below_root(const char *path, const char *root);

struct SearchResult {
  size_t relative = 0;  // offset of the part below the root in the chosen name
  std::string prefix;   // the extension's name, "/" when found in the user cache
  bool htm = false;     // the relative part names an ".htm" page
  bool in_cache = false;
  bool refused = false;  // the name climbed out of its root: name is emptied
};

// Replaces name (FORM_PATH_SIZE bytes) by the file chosen. With print and argument other than
// -1 the candidates are printed (print(form, ...)) as an HTML table; with -1 a one-line
// description. extension
// and url_base: null for the request's current extension. 0.
int VltWbsoSearchHtmlForm(FormRequest *form, const char *extension, const char *url_base,
                          char *name, SearchResult *result, wscore::WBSOPrintFn print,
                          long argument);

// A candidate below root: taken into found (size FORM_PATH_SIZE) when found is empty and path
// exists (with a member: when the member was extracted). Prints a table row when print is set.
void CheckFile(FormRequest *form, const char *root, const char *path, char *found,
               const char *member, const char *directory_name, wscore::WBSOPrintFn print);
// The same without table rows, for message files.
void CheckTranslateFile(FormRequest *form, const char *root, const char *path, char *found,
                        const char *member, const char *directory_name);

}  // namespace wssvc
