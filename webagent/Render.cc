/*
 * Expands a template and all it includes into a single open page file. op() reads tokens in a
 * loop: a token starting with '#' goes to include(), which may call op() again for a nested
 * template, and the others are written as tags. The nested calls share the page and the include
 * set, which only grows, so a Render object serves one page. The cache expiry is shared by all
 * Render objects and has no lock of its own; the caller's mutex must cover construction too.
 */
#include "webagent/Render.h"

#include <algorithm>
#include <ctime>

#include "webagent/Component.h"
#include "webagent/Errors.h"
#include "webagent/ExceptionTrace.h"
#include "webagent/HTMLFile.h"
#include "webagent/MessageTable.h"
#include "webagent/MgmtDataAbstract.h"
#include "webagent/PagePaths.h"
#include "webagent/SnmpSettings.h"
#include "webagent/TagRegistry.h"
#include "webagent/TemplateFile.h"
#include "webagent/UnixDef.h"

namespace wa {

// Starts at the process start, so the first render after the first second flushes.
static time_t cache_expiry = time(nullptr);

// A setting of 100 gives 50, and 40 gives 20, which is raised to 30. Integer division turns 1 into
// 0 and so into 60.
int Render::CachePeriod() {
  if (inputflag_CacheTimeout > 0) return inputflag_CacheTimeout;
  int period = GetSnmpTimeoutSetting() / 2;
  if (period == 0) return 60;
  return period < 30 ? 30 : period;
}

Render::Render(const std::string &template_path) : template_path_(template_path) {
  time_t now = time(nullptr);
  // Tags are flushed before rendering starts, never midway, so one page does not mix data from
  // both sides of a flush. With a period of 60, a flush at 1000 allows the next at 1061.
  if (now > cache_expiry) {
    cache_expiry = now + CachePeriod();
    InvalidateAllTags();
  }
}

Render::~Render() = default;

std::string Render::RenderTemplate() {
  try {
    HTMLFile page(HTMLFile::GetOutputName(template_path_));
    std::string name = op(template_path_, page);
    // Closed explicitly because buffered output may fail only at this point, and a destructor
    // could not report it. Exceptions other than file_error pass through unchanged.
    if (!page.Close()) ThrowFileError(IDS_HTML_CREATE_ERR, __LINE__, "Render", name);
    return name;
  } catch (const file_error &e) {
    throw ExceptionTrace(e, "Render::op() ", "Render", __LINE__);
  }
}

bool Render::GetDirectory(std::string &dir, const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir.clear();
    return false;
  }
  dir = path.substr(0, slash);
  return true;
}

bool Render::IsBeingIncluded(const std::string &path) { return !include_set_.insert(path).second; }

std::string Render::op(const std::string &path, HTMLFile &page) {
  TemplateFile tmpl(path);
  // Already present for a path coming from include(), but needed for the page's own template and
  // for navigation and extension files, so that a template including one of them again is caught.
  include_set_.insert(path);
  std::string dir;
  GetDirectory(dir, path);
  for (std::string token = tmpl.NextToken(page); !token.empty(); token = tmpl.NextToken(page)) {
    if (token[0] == '#') {
      include(token.substr(1), dir, page);
    } else {
      page.WriteTag(token, tmpl.GetTagMode());
    }
  }
  return page.GetFileName();
}

void Render::include(const std::string &name, const std::string &dir, HTMLFile &page) {
  if (stricmp(name.c_str(), LoadString2(IDS_MENU_EXTENSIONS).c_str()) == 0) {
    IncludeExtensions(page, dir);
    return;
  }
  // In "/a/en", "menu.tpl" becomes "/a/en/menu.tpl", while "/menu.tpl" is taken below the template
  // root. Normalizing comes before the include set is asked, since the set compares plain text.
  std::string path =
      NormalizePath(!name.empty() && name[0] == '/' ? GetTemplateRoot() + name : dir + "/" + name);
  if (!IsTemplateFile(path) && !IsTemplateFragment(path)) {
    page.CopyIncludeFile(path);
  } else if (IsBeingIncluded(path)) {
    // The message goes into the page and rendering continues after the directive. Plain files
    // never enter the set and may be repeated.
    page.Write(LoadString(IDS_CIRCULAR_INCLUDE_FILE) + path);
  } else {
    op(path, page);
  }
}

void Render::IncludeExtensions(HTMLFile &page, const std::string &template_dir) {
  // "/a/html/en" splits into base "/a/html/" and language "en", so the extension files are looked
  // for beside the language directory, not inside it.
  size_t slash = template_dir.rfind('/');
  std::string base = slash == std::string::npos ? template_dir : template_dir.substr(0, slash + 1);
  std::string lang = slash == std::string::npos ? "" : template_dir.substr(slash + 1);
  // The list itself, not the shared cursor: a navigation template may walk the components.
  for (const auto &component : Component::List()) {
    IncludeNavigationFile(Component::GetPath(), component->GetMenu(), lang, page);
  }
  for (int extension : {IDS_TEMPLATE_EXTENSION, IDS_TPF_EXTENSION}) {
    const std::string dir = base + LoadString2(IDS_EXTENSIONS_DIR) + lang + "/";
    FindData found;
    FindHandle h = FindFirstFile(dir + "*" + LoadString2(extension), found);
    // FindNextFile returns 0 while there is another file.
    for (bool more = h.valid(); more; more = FindNextFile(h, found) == 0) {
      op(dir + found.name, page);
    }
    FindClose(h);
  }
}

void Render::IncludeNavigationFile(const std::string &component_dir, const std::string &navigation,
                                   const std::string &lang, HTMLFile &page) {
  if (navigation.empty()) return;
  const std::string full = component_dir + navigation;
  size_t slash = full.rfind('/');
  size_t backslash = full.rfind('\\');
  // npos is the largest size_t, so max() would pick it whenever one separator is missing; each
  // such case is handled first.
  size_t cut = slash == std::string::npos       ? backslash
               : backslash == std::string::npos ? slash
                                                : std::max(slash, backslash);
  std::string dir = cut == std::string::npos ? "" : full.substr(0, cut + 1);
  std::string file = cut == std::string::npos ? full : full.substr(cut + 1);
  // The English fallback names the directory as it lies on disk: the page road lower-cases
  // every path, so the agent's language directories are lower case.
  const std::string english = LoadString2(IDS_ENGLISH);
  // For "/c/nav.tpl" and "de" this tries "/c/de/nav.tpl", then the English directory. The first
  // hit is rendered; without one the page gets nothing.
  for (const std::string &language : {lang, NormalizePath(english)}) {
    const std::string candidate = dir + language + "/" + file;
    FindData found;
    FindHandle h = FindFirstFile(candidate, found);
    bool exists = h.valid();
    FindClose(h);
    if (exists) {
      op(candidate, page);
      return;
    }
    if (stricmp(lang.c_str(), english.c_str()) == 0) return;
  }
}

}  // namespace wa
