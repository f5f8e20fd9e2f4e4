#include "webagent/HTMLFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "webagent/Errors.h"
#include "webagent/ExceptionReportHTML.h"
#include "webagent/MessageTable.h"
#include "webagent/PagePaths.h"
#include "webagent/TagRegistry.h"
#include "webagent/VeltraTagAbstract.h"

namespace wa {

bool HTMLFile::Sink::open(const std::string &name) {
  // The page is written over the old file, which is cut to the new length at the close.
  // Emptying the file first would have the file system write the new blocks out at every close
  // (its guard for files replaced by truncation).
  fd_.reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0664));
  setp(buffer_, buffer_ + sizeof buffer_);
  return fd_.valid();
}

bool HTMLFile::Sink::drain() {
  size_t held = size_t(pptr() - pbase());
  if (held > 0 && !failed_) {
    failed_ = !rt::write_all(fd_.get(), pbase(), held);
    if (!failed_) length_ += off_t(held);
  }
  setp(buffer_, buffer_ + sizeof buffer_);
  return !failed_;
}

HTMLFile::Sink::int_type HTMLFile::Sink::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int HTMLFile::Sink::sync() { return drain() ? 0 : -1; }

bool HTMLFile::Sink::close() {
  if (!fd_.valid()) return true;
  // A page that did not reach the file whole is not cut: its length is not known.
  bool written = drain();
  struct stat st;
  bool cut = written && fstat(fd_.get(), &st) == 0 &&
             (st.st_size == length_ || ftruncate(fd_.get(), length_) == 0);
  bool closed = fd_.close_now() == 0;
  return written && cut && closed;
}

HTMLFile::HTMLFile(const std::string &name) : out_(&sink_), name_(name) {
  if (!sink_.open(name)) ThrowFileError(IDS_HTML_CREATE_ERR, __LINE__, "HTMLFile", name);
  SetCurrentPageOutput(&out_);
}

HTMLFile::~HTMLFile() { Close(); }

bool HTMLFile::Close() {
  if (GetCurrentPageOutput() == &out_) SetCurrentPageOutput(nullptr);
  if (!sink_.is_open()) return true;
  bool streamed = !out_.fail();
  return sink_.close() && streamed;
}

std::string HTMLFile::GetOutputName(const std::string &template_path) {
  // A private root's prefix is not part of the agent's tree: the rule applies below it.
  const size_t private_root = PrivateRootLength(template_path);
  const std::string prefix = template_path.substr(0, private_root);
  const std::string path = template_path.substr(private_root);
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) ThrowFileError(IDS_HTML_CREATE_ERR, __LINE__, "HTMLFile", path);
  bool fragment = path.compare(dot, std::string::npos, LoadString2(IDS_TPF_EXTENSION)) == 0;
  std::string name =
      path.substr(0, dot) + LoadString2(fragment ? IDS_FORM_EXTENSION : IDS_HTML_EXTENSION);
  size_t slash = name.rfind('/');
  if (slash == std::string::npos || slash == 0) {
    ThrowFileError(IDS_HTML_CREATE_ERR, __LINE__, "HTMLFile", name);
  }
  const std::string agent = LoadString2(IDS_ISAPI_SUBDIR);
  size_t w = name.find(agent);
  if (w == std::string::npos) ThrowFileError(IDS_HTML_CREATE_ERR, __LINE__, "HTMLFile", name);
  if (w > 0) w += agent.size();
  if (w <= slash) name.erase(w, slash - w);
  name.insert(w, "/" + LoadString2(IDS_TEMP_SUBDIR));
  return prefix + name;
}

void HTMLFile::Write(const std::string &text) {
  out_.write(text.data(), std::streamsize(text.size()));
}

void HTMLFile::WriteTag(const std::string &name, int mode) {
  // The unknown tag stands in for unregistered names; there is none before the data is loaded.
  VeltraTagAbstract *tag = FindTagByName(name);
  if (tag != nullptr) tag->Render(out_, mode);
}

void HTMLFile::CopyIncludeFile(const std::string &name) {
  std::ifstream in(name, std::ios::in | std::ios::binary);
  if (!in.is_open()) ThrowFileError(IDS_INCLUDE_OPEN_ERR, __LINE__, "HTMLFile", name);
  char line[2048];
  while (in.good()) {
    in.getline(line, sizeof line);
    // A line that fills the buffer stops the copy after its first 2047 characters.
    out_ << line << "\n";
  }
}

}  // namespace wa
