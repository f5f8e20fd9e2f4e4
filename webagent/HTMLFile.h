// The page file a template renders into, in the agent's flat html_data directory.
//
// While it is open it is the current page output of the HTML exception report, so an error
// explained during the render lands in the page. One page is written at a time (page mutex).
#pragma once

#include <fstream>
#include <string>

namespace wa {

class HTMLFile {
 public:
  // Creates or truncates the file (mode 0664); file_error "Could not create HTM file." and the
  // name when it cannot.
  explicit HTMLFile(const std::string &name);
  ~HTMLFile();
  HTMLFile(const HTMLFile &) = delete;
  HTMLFile &operator=(const HTMLFile &) = delete;

  // The page file of a template: html_data/<name>.htm (".frm" for a ".tpf" fragment) beside
  // the template root, whatever language or sub-directory the template sits in. file_error
  // with "Could not create HTM file." when the path has no extension, no directory or no
  // "webagent".
  static std::string GetOutputName(const std::string &template_path);

  void Write(const std::string &text);
  // Lets the tag of that name print itself in the mode (0 plain, 1 raw, 2 access).
  void WriteTag(const std::string &name, int mode);
  // Copies a plain file line by line, each line followed by "\n"; file_error "Could not open
  // include file: " and the name when it cannot be opened.
  void CopyIncludeFile(const std::string &name);
  const std::string &GetFileName() const { return name_; }
  // Closes the file and ends its time as the current page output; true when everything written
  // reached the file.
  bool Close();

 private:
  std::ofstream out_;
  std::string name_;
};

}  // namespace wa
