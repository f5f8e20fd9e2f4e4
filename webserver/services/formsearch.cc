// The template search.
#include "webserver/services/formsearch.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "webserver/core/connection.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/services/archive.h"
#include "webserver/services/form.h"
#include "webserver/services/htmlescape.h"

namespace wssvc {

namespace {

// Turns a requested name into the path of the file to use. VltWbsoSearchHtmlForm splits the name
// into a root and a relative part, builds candidates per language and hands each to CheckFile,
// which relies on take to judge it. Candidates fill two slots, one for the site's copy and one for
// the extension's or cache file; a filled slot is not overwritten, so the order of the checks is
// the order of preference. Containment is decided by path_below_root, first from the spelling and
// lstat, then by resolving links.
constexpr const char *TAG = "form";

bool has_text_ci(const char *text, const char *what) { return text && strcasestr(text, what); }

bool ends_with_ci(const std::string &text, const char *suffix) {
  size_t s = strlen(suffix);
  return text.size() >= s && strcasecmp(text.c_str() + text.size() - s, suffix) == 0;
}

// Cuts four characters unseen, so htm must end in ".htm" in some letter case; callers test that
// with ends_with_ci. "/a/Index.HTM" gives "/a/Index.frm".
std::string frm_of(const std::string &htm) { return htm.substr(0, htm.size() - 4) + ".frm"; }

// True when a home-page entry says the site copy at path was installed from the extension and
// is unchanged since.
bool superseded_site_copy(const FormRequest *form, const char *path) {
  wscore::WBSOServer *s = form->Request ? form->Request->Server : nullptr;
  if (!s) return false;
  struct stat st {};
  // Done before the lock is taken, so that CS_SERVER covers just the walk of the list.
  if (stat(path, &st) != 0) return false;
  size_t n = strlen(path);
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  // The path must match exactly, letter case included. With recorded 1000, a file time of 1000
  // counts as unchanged, while 1200 means the copy was edited later and still has precedence.
  for (auto *e = static_cast<const HomePageEntry *>(s->HomePageEntries); e; e = e->next)
    if (e->length == n && e->path && strncmp(e->path, path, n) == 0 && e->recorded >= st.st_mtime)
      return true;
  return false;
}

// The path can come from the request, so it is escaped before it enters the table.
void print_row(FormRequest *form, wscore::WBSOPrintFn print, const char *path, bool taken) {
  if (!print) return;
  std::string shown = html_escape(path, strlen(path));
  if (taken)
    print(form,
          "<tr> <td><b>%s</b> </td> <td> <b><!=FileFound>Found<!/FileFound></b> </td> </tr>\r\n",
          shown.c_str());
  else
    print(form, "<tr> <td>%s </td> <td> <!=FileNotFound>Not Found<!/FileNotFound> </td> </tr>\r\n",
          shown.c_str());
}

bool take(FormRequest *form, const char *root, const char *path, char *found, const char *member,
          const char *directory_name) {
  // A filled slot refuses later candidates, which makes the first match win. The length test means
  // the copy into found below cannot be cut short.
  if (found[0] || !root || !root[0] || strlen(path) >= FORM_PATH_SIZE) return false;
  if (!path_below_root(path, root)) return false;  // false as well when path does not exist
  if (!member) {
    snprintf(found, FORM_PATH_SIZE, "%s", path);
    return true;
  }
  // The extraction writes to a local buffer, so found stays empty when it fails and a later
  // candidate can still fill it.
  char out[FORM_PATH_SIZE];
  if (ExtractArchiveMember(form, path, member, directory_name, out, sizeof out) != 1) return false;
  snprintf(found, FORM_PATH_SIZE, "%s", out);
  return true;
}

}  // namespace

std::vector<std::string> form_languages(const std::string &language) {
  std::vector<std::string> list;
  // Three letters are compared, so "English" counts as English too and "eng" is not listed twice.
  // "FRA" gives "fra", "eng", "".
  if (!language.empty() && strncasecmp(language.c_str(), "ENG", 3) != 0) {
    std::string l = language;
    for (char &c : l) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    list.push_back(l);
  }
  list.push_back("eng");
  list.push_back("");
  return list;
}

int unsafe_relative_name(const char *text, size_t length) {
  if (!text) return 1;
  // C string calls would stop at the NUL and see a shorter name than the one judged here.
  if (memchr(text, '\0', length)) return 1;
  std::string_view t(text, length);
  size_t start = 0;
  // Runs one step past the last character so that the final component is judged as well. "a/../b"
  // and "a\.." are refused; "a..b" passes, since ".." must be a whole component.
  for (size_t i = 0; i <= t.size(); i++) {
    if (i == t.size() || t[i] == '/' || t[i] == '\\') {
      if (t.substr(start, i - start) == "..") return 1;
      start = i + 1;
    }
  }
  return 0;
}

namespace {

// True when the resolved path is dir itself or lies below it, on a component boundary.
bool resolved_below(const char *real_path, const char *dir) {
  // The character after the prefix decides: for dir "/srv/form", "/srv/forms/x" has 's' there and
  // fails. The root "/" ends in its own separator and needs the extra case.
  size_t n = strlen(dir);
  if (strncmp(real_path, dir, n) != 0) return false;
  return real_path[n] == '\0' || real_path[n] == '/' || (n == 1 && dir[0] == '/');
}

// path spelled as root, a slash and components other than "..": 1 when every component below
// root exists and none is a link (so the path resolves to wherever root does, plus those
// components), 0 when the path does not exist, -1 when links or ".." must be resolved to judge.
// The whole path is looked at first: most candidates of a search do not exist, and one lstat
// refuses them.
int spelled_below(const char *path, const char *root) {
  size_t n = strlen(root);
  while (n > 0 && root[n - 1] == '/') n--;
  // A root of slashes alone, or a path equal to root, is left to the resolving branch of
  // path_below_root.
  if (strncmp(path, root, n) != 0 || path[n] != '/' || n == 0) return -1;
  if (unsafe_relative_name(path + n, strlen(path + n))) return -1;
  struct stat st {};
  // For the caller 0 is final, so realpath is not tried for a candidate that fails here.
  if (lstat(path, &st) != 0) return 0;
  if (S_ISLNK(st.st_mode)) return -1;
  char prefix[PATH_MAX];
  // Looks at the directories between root and the last component, which was examined above. For
  // root "/r" and path "/r/a/b.htm" the prefix tested is "/r/a"; a link there could lead
  // elsewhere.
  for (const char *slash = strchr(path + n + 1, '/'); slash; slash = strchr(slash + 1, '/')) {
    size_t k = static_cast<size_t>(slash - path);
    if (k >= sizeof prefix) return -1;
    memcpy(prefix, path, k);
    prefix[k] = '\0';
    if (lstat(prefix, &st) != 0 || S_ISLNK(st.st_mode)) return -1;
  }
  return 1;
}

}  // namespace

int path_below_root(const char *path, const char *root) {
  char real_path[PATH_MAX], real_root[PATH_MAX];
  if (!path || !root) return 0;
  // 0 and 1 are final answers; -1 goes on to the slower comparison of resolved paths.
  if (int spelled = spelled_below(path, root); spelled >= 0) return spelled;
  if (!realpath(path, real_path)) return 0;
  // Every leading run of whole components of a resolved path is resolved too (no link, ".",
  // ".." or doubled slash), so an absolute root that the path begins with is its own resolved
  // form and needs no resolving; any other root is resolved and compared.
  if (root[0] == '/' && resolved_below(real_path, root)) return 1;
  if (!realpath(root, real_root)) return 0;
  return resolved_below(real_path, real_root) ? 1 : 0;
}

void CheckFile(FormRequest *form, const char *root, const char *path, char *found,
               const char *member, const char *directory_name, wscore::WBSOPrintFn print) {
  SERVER_TRACE(wscore::DEBUG_FORM, "CheckFile[%d]: '%s'\n", form_socket(form), path);
  // The row tells whether this candidate was taken, not whether the file exists: take also
  // declines when the slot is already filled.
  bool taken = take(form, root, path, found, member, directory_name);
  if (taken)
    SERVER_TRACE(wscore::DEBUG_FORM, "CheckFile[%d]: found '%s'\n", form_socket(form), found);
  print_row(form, print, path, taken);
}

void CheckTranslateFile(FormRequest *form, const char *root, const char *path, char *found,
                        const char *member, const char *directory_name) {
  (void)take(form, root, path, found, member, directory_name);
}

int VltWbsoSearchHtmlForm(FormRequest *form, const char *extension, const char *url_base,
                          char *name, SearchResult *result, wscore::WBSOPrintFn print,
                          long argument) {
  *result = SearchResult{};
  if (!form || !name) return 0;
  if (!extension) extension = form->ExtensionName ? form->ExtensionName : "/";
  if (!url_base) url_base = form->UrlBase;
  if (print && argument == -1) {
    print(form, "Shows where the server looks for a page and which file it chooses.");
    return 0;
  }
  // Must come before the roots are compared, because the boundary test below accepts '/' alone as
  // separator.
  ConvertBackslashes(name);
  SERVER_TRACE(wscore::DEBUG_FORM, "VltWbsoSearchHtmlForm[%d]: form '%s'\n", form_socket(form),
               name);
  std::string base = form_config_base(form);
  std::string homepage = base.empty() ? "" : base + "/homepage";
  char cache_root[FORM_PATH_SIZE] = "";
  if (form->Request) (void)GetUserCacheRoot(form->Request, cache_root, sizeof cache_root);
  const char *roots[3] = {url_base, homepage.c_str(), cache_root};
  const char *root = nullptr;
  size_t root_length = 0;
  for (int i = 0; i < 3 && !root; i++) {
    size_t n = roots[i] ? strlen(roots[i]) : 0;
    // Matching ignores case and ends on a component boundary. The first matching root wins, and
    // the relative part is then empty or starts with '/'.
    if (n > 0 && strncasecmp(name, roots[i], n) == 0 && (name[n] == '/' || name[n] == '\0')) {
      root = roots[i];
      root_length = n;
      if (i == 2) {
        result->prefix = "/";
        result->in_cache = true;
      }
    }
  }
  // A name under none of the roots is left as it is and not marked refused.
  if (!root) return 0;
  if (!result->in_cache) result->prefix = extension;
  std::string relative = name + root_length;
  if (unsafe_relative_name(relative.c_str(), relative.size())) {
    name[0] = '\0';
    result->refused = true;
    return 0;
  }
  // Looks for ".htm" anywhere, so "/a.html" sets this flag, but the stricter ends_with_ci test
  // below fails and no ".frm" is tried for it.
  result->htm = has_text_ci(relative.c_str(), ".htm");
  std::string name_part = strlen(extension) > 1 ? extension : "";
  bool relative_htm = ends_with_ci(relative, ".htm");
  auto archives = registered_archives(form->Request ? form->Request->Server : nullptr);
  // site collects from the homepage tree, own from the extension's directory or the user cache.
  char site[FORM_PATH_SIZE] = "", own[FORM_PATH_SIZE] = "";
  if (print) print(form, "<table border=\"1\">\r\n");
  for (const std::string &lang : form_languages(form->Language)) {
    // The search goes on through the languages until both slots are filled, so a site copy in
    // "fra" can be weighed against an own file in "eng".
    if (site[0] && own[0]) break;
    std::string lang_part = lang.empty() ? "" : "/" + lang;
    // For "/a.htm", language "fra" and extension "/mail" this is homepage + "/fra/mail/a.htm". The
    // extension's own tree has no such name part, and the cache is tried without a language
    // directory.
    std::string c1 = homepage.empty() ? "" : homepage + lang_part + name_part + relative;
    std::string c2 = url_base ? url_base + lang_part + relative : "";
    std::string c3 = lang.empty() && result->in_cache ? cache_root + relative : "";
    auto check = [&](const std::string &path, const char *from, char *into) {
      if (!path.empty()) CheckFile(form, from, path.c_str(), into, nullptr, nullptr, print);
    };
    check(c1, homepage.c_str(), site);
    check(c2, url_base, own);
    check(c3, cache_root, own);
    // Follows the plain names, so within one language an existing ".htm" fills its slot ahead of
    // the ".frm".
    if (relative_htm) {
      if (!c1.empty()) check(frm_of(c1), homepage.c_str(), site);
      if (!c2.empty()) check(frm_of(c2), url_base, own);
      if (!c3.empty()) check(frm_of(c3), cache_root, own);
    }
    for (const auto &[dir, file] : archives) {
      if (site[0] && own[0]) break;
      // An archive serves just the extension it is registered for. The relative name becomes the
      // member to extract, and loose files of the same language have had their turn.
      if (dir.size() != strlen(extension) || strcasecmp(dir.c_str(), extension) != 0) continue;
      if (!homepage.empty())
        CheckFile(form, homepage.c_str(), (homepage + lang_part + name_part + "/" + file).c_str(),
                  site, relative.c_str(), extension, print);
      if (url_base)
        CheckFile(form, url_base, (url_base + lang_part + "/" + file).c_str(), own,
                  relative.c_str(), extension, print);
    }
  }
  const char *chosen = nullptr;
  if (site[0] && own[0]) {
    // The site copy normally wins. The own file is preferred when it is a form and the site has a
    // page, or when the site copy is an unchanged installed one.
    if ((has_text_ci(site, ".htm") && has_text_ci(own, ".frm")) || superseded_site_copy(form, site))
      chosen = own;
    else
      chosen = site;
  } else if (site[0]) {
    chosen = site;
  } else if (own[0]) {
    chosen = own;
  }
  if (chosen) {
    snprintf(name, FORM_PATH_SIZE, "%s", chosen);
  } else if (access(name, F_OK) == 0 && !path_below_root(name, root)) {
    name[0] = '\0';  // a link that leads out of its root
    result->refused = true;
  }
  size_t n = strlen(name);
  // Counts back from the end, which works for ".frm" too because both suffixes have four
  // characters. "/srv/form/eng/a.htm" has 19 characters and "/a.htm" 6, so the offset is 13.
  result->relative = n >= relative.size() ? n - relative.size() : 0;
  if (print) {
    std::string shown = html_escape(name, n);
    print(form, "</table>\r\n<p>Selected File: <b>%s</b></p>\r\n", shown.c_str());
    print(form,
          "<form method=\"GET\"><input type=\"text\" name=\"Url\" size=\"60\">"
          " <input type=\"submit\" value=\"Check\"></form>\r\n");
  }
  SERVER_TRACE(wscore::DEBUG_FORM, "VltWbsoSearchHtmlForm[%d]: RequestedFile '%s'\n",
               form_socket(form), name);
  return 0;
}

}  // namespace wssvc
