#include "webagent/TemplateFile.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "runtime/fd.h"
#include "webagent/Errors.h"
#include "webagent/HTMLFile.h"
#include "webagent/MessageTable.h"
#include "webagent/PagePaths.h"
#include "webagent/UnixDef.h"

namespace wa {

// Process-wide: a script opened in one template (a header, say) goes on in the next one.
static bool in_script = false;

bool TemplateFile::InScript() { return in_script; }
void TemplateFile::SetInScript(bool on) { in_script = on; }

static bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#';
}

// Whether a script chunk ends inside a "//" comment: a "//" with no line feed after it.
static bool ends_in_line_comment(const std::string &text) {
  for (size_t at = text.find("//"); at != std::string::npos; at = text.find("//", at + 2)) {
    if (text.find('\n', at + 2) == std::string::npos) return true;
  }
  return false;
}

bool TemplateFile::Text::open(const std::string &path) {
  rt::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  if (!rt::read_all(fd.get(), &data_, data_.max_size())) {
    bad_ = true;  // a directory, say: nothing of it is read
    data_.clear();
  }
  return true;
}

bool TemplateFile::Text::at_end() {
  if (good() && at_ < data_.size()) return false;
  stopped_ = true;
  return true;
}

size_t TemplateFile::Text::get(char delimiter, size_t limit, std::string &out) {
  out.clear();
  if (at_end()) return 0;
  const char *from = data_.data() + at_;
  size_t left = data_.size() - at_;
  size_t n = left < limit ? left : limit;
  const void *found = std::memchr(from, delimiter, n);
  if (found != nullptr) n = size_t(static_cast<const char *>(found) - from);
  out.assign(from, n);
  at_ += n;
  if (n == 0 || at_ == data_.size()) stopped_ = true;
  return n;
}

int TemplateFile::Text::peek() { return at_end() ? EOF : (unsigned char)data_[at_]; }

int TemplateFile::Text::get() { return at_end() ? EOF : (unsigned char)data_[at_++]; }

TemplateFile::TemplateFile(const std::string &path) {
  if (!in_.open(path)) ThrowFileError(IDS_TMPL_OPEN_ERR, __LINE__, "TemplateFile", path);
}

bool TemplateFile::read_until(char delimiter, std::string &out) {
  if (in_.get(delimiter, BUFFER_SIZE - 1, out) > 0) return true;
  // Nothing read stops the text; a bad text stays bad, anything else goes on so that the next
  // look meets the delimiter or the end of the file.
  if (!in_.bad()) in_.clear();
  return false;
}

void TemplateFile::take_close() {
  if (in_.peek() == '>') in_.get();
}

bool TemplateFile::tag_at(const std::string &buffer, size_t at, std::string &token,
                          HTMLFile &page) {
  if (at + 2 >= buffer.size() || !is_name_start(buffer[at + 2])) {
    page.Write(buffer);
    return false;
  }
  take_close();
  token = buffer.substr(at + 2);
  page.Write(buffer.substr(0, at));
  return true;
}

void TemplateFile::copy_comment(std::string buffer, HTMLFile &page) {
  while (in_.good()) {
    if (in_.peek() == '>') {
      buffer += char(in_.get());
      if (buffer.find("-->") != std::string::npos) {
        page.Write(buffer);
        return;
      }
    }
    page.Write(buffer);
    if (!read_until('>', buffer) && in_.peek() != '>') return;
  }
}

std::string TemplateFile::NextToken(HTMLFile &page) {
  std::string token;
  std::string text;
  std::string buffer;
  while (in_.good()) {
    // 1. Text up to the next '<'.
    bool line_comment = false;
    if (read_until('<', text)) {
      if (in_script) line_comment = ends_in_line_comment(text);
      page.Write(text);
    } else if (in_.bad()) {
      break;
    }
    // 2. Only a '<' starts anything else.
    if (in_.peek() != '<') continue;
    // 3. The stretch up to the next '>', which stays in the stream.
    read_until('>', buffer);
    // 4.-5. Inside a script's line comment, and document-type declarations: text.
    if (line_comment || strnicmp(buffer.c_str(), "<!DOCTYPE", 9) == 0) {
      page.Write(buffer);
      continue;
    }
    // 6. "<!" and a name: a tag.
    if (buffer.size() > 2 && buffer[1] == '!' && is_name_start(buffer[2])) {
      take_close();
      token = buffer.substr(2);
      break;
    }
    // 7. Comments: copied through outside scripts; inside one, a tag after the comment's
    // opening still counts unless a "//" comes first.
    if (buffer.find("<!--") != std::string::npos) {
      if (!in_script) {
        copy_comment(buffer, page);
        continue;
      }
      size_t tag = buffer.size() > 4 ? buffer.find("<!", 4) : std::string::npos;
      size_t slashes = buffer.find("//");
      if (tag == std::string::npos || (slashes != std::string::npos && slashes <= tag)) {
        page.Write(buffer);
        continue;
      }
      if (tag_at(buffer, tag, token, page)) break;
      continue;
    }
    // 8. An ordinary element (script tags switch the flag), or a tag later in the stretch.
    if (buffer.find('<', 1) == std::string::npos) {
      if (strnicmp(buffer.c_str(), "<SCRIPT", 6) == 0) {
        in_script = true;
      } else if (strnicmp(buffer.c_str(), "</SCRIPT", 7) == 0) {
        in_script = false;
      }
      page.Write(buffer);
      continue;
    }
    size_t last = buffer.rfind('<');
    if (last + 1 >= buffer.size() || buffer[last + 1] != '!') {
      page.Write(buffer);
      continue;
    }
    if (tag_at(buffer, last, token, page)) break;
  }
  ParseTagMode(token);
  return token;
}

void TemplateFile::ParseTagMode(std::string &token) {
  mode_ = 0;
  size_t dot = token.find('.');
  if (dot == std::string::npos) return;
  std::string suffix = token.substr(dot + 1);
  if (stricmp(suffix.c_str(), LoadString(IDS_TAGMODE_RAW).c_str()) == 0) {
    mode_ = 1;
  } else if (stricmp(suffix.c_str(), LoadString(IDS_TAGMODE_ACCESS).c_str()) == 0) {
    mode_ = 2;
  } else {
    return;
  }
  token.erase(dot);
}

std::string NormalizePath(const std::string &path) {
  std::string out = path;
  for (size_t i = PrivateRootLength(out); i < out.size(); ++i) {
    out[i] = out[i] == '\\' ? '/' : char(tolower((unsigned char)out[i]));
  }
  return out;
}

static bool has_extension(const std::string &path, int id) {
  size_t dot = path.rfind('.');
  return dot != std::string::npos && path.compare(dot, std::string::npos, LoadString2(id)) == 0;
}

bool IsTemplateFile(const std::string &path) { return has_extension(path, IDS_TEMPLATE_EXTENSION); }
bool IsTemplateFragment(const std::string &path) { return has_extension(path, IDS_TPF_EXTENSION); }

}  // namespace wa
