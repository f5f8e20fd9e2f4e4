// The page file a template renders into, in the agent's flat html_data directory.
//
// While it is open it is the current page output of the HTML exception report, so an error
// explained during the render lands in the page. One page is written at a time (page mutex).
#pragma once

#include <sys/types.h>

#include <ostream>
#include <streambuf>
#include <string>

#include "runtime/fd.h"

namespace wa {

class HTMLFile {
 public:
  // Opens the file to be written over from its start, making it (mode 0664) when missing;
  // file_error "Could not create HTM file." and the name when it cannot.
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
  // Closes the file, cut to the length written, and ends its time as the current page output;
  // true when everything written reached the file.
  bool Close();

 private:
  // The page's bytes on their way to the file's descriptor, a buffer at a time.
  class Sink : public std::streambuf {
   public:
    bool open(const std::string &name);
    bool is_open() const { return fd_.valid(); }
    // Writes out what is held, cuts the file to the length written and closes it; false when
    // a write (now or before), the cut or the close failed.
    bool close();

   protected:
    int_type overflow(int_type c) override;
    int sync() override;

   private:
    bool drain();

    rt::Fd fd_;
    char buffer_[8192];
    off_t length_ = 0;
    bool failed_ = false;
  };

  Sink sink_;
  std::ostream out_;
  std::string name_;
};

}  // namespace wa
