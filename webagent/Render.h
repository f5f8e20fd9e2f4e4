// One template request turned into one page file: the tags print themselves, include
// directives pull in other templates, plain files, and the components' navigation.
//
// A Render lives for one request on the page road, under the page mutex; the cache expiry
// time it moves, the tags and html_data are process-wide.
#pragma once

#include <set>
#include <string>

namespace wa {

class HTMLFile;

class Render {
 public:
  // Keeps the path and flushes every tag's cached data when the cache period has run out.
  explicit Render(const std::string &template_path);
  virtual ~Render();
  Render(const Render &) = delete;
  Render &operator=(const Render &) = delete;

  // Renders the template into its page file (HTMLFile::GetOutputName) and returns that name.
  // A file_error on the way becomes an ExceptionTrace with the context "Render::op() ".
  std::string RenderTemplate();
  // Renders one template, the page's own or an included one, into the open page file.
  std::string op(const std::string &path, HTMLFile &page);
  // Enters the path into the page's include set; true when it was there already.
  bool IsBeingIncluded(const std::string &path);
  // The "extensions" directive: every component's navigation template, then the ".tpl" and
  // ".tpf" files of ext/<lang>/ beside the language directory.
  void IncludeExtensions(HTMLFile &page, const std::string &template_dir);
  void IncludeNavigationFile(const std::string &component_dir, const std::string &navigation,
                             const std::string &lang, HTMLFile &page);
  // The path up to its last '/'; false (and "") without one.
  static bool GetDirectory(std::string &dir, const std::string &path);

  // The period after which cached tag data is flushed: option -c when above 0, else half the
  // SNMP timeout setting (0 gives 60, less than 30 gives 30).
  static int CachePeriod();

 private:
  void include(const std::string &token, const std::string &dir, HTMLFile &page);

  std::string template_path_;
  std::set<std::string> include_set_;
};

}  // namespace wa
