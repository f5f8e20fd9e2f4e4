// One agent template read as a stream of tags: the text between the tags is copied into the
// page file as it is, and each "<!name>" (or "<!name.raw>", "<!name.access>", "<!#include>")
// is handed out as its name. Document-type declarations, HTML comments and the parts of
// scripts that only look like tags are copied through.
//
// Used on the page road only, under the page mutex; the in-script flag is process-wide and
// carries from one template to the next until a closing script tag lowers it.
#pragma once

#include <string>

namespace wa {

class HTMLFile;

class TemplateFile {
 public:
  // Opens the template; file_error "Could not open template (*.tpl) file." and the path when
  // it cannot be opened.
  explicit TemplateFile(const std::string &path);

  // Copies text up to the next tag into the page and returns the tag's name without "<!" and
  // ">" and without a mode suffix; "" at the end of the file (and after a read error).
  std::string NextToken(HTMLFile &page);
  // Mode of the last token: 0 plain, 1 ".raw", 2 ".access" (suffix in any case, then cut off);
  // any other suffix gives 0 and stays in the token.
  void ParseTagMode(std::string &token);
  int GetTagMode() const { return mode_; }

  // The process-wide in-script flag.
  static bool InScript();
  static void SetInScript(bool on);

 private:
  // Reads up to (not including) delimiter, at most BUFFER_SIZE - 1 characters; false when
  // nothing was read.
  bool read_until(char delimiter, std::string &out);
  // The '>' that ends a tag is taken only when it is there: a tag cut by the buffer size leaves
  // the rest of its text in the stream.
  void take_close();
  // The tag check at a "<!" at position at of the buffer; true and the token set when it is one.
  bool tag_at(const std::string &buffer, size_t at, std::string &token, HTMLFile &page);
  // Copies an HTML comment outside scripts through to its "-->".
  void copy_comment(std::string buffer, HTMLFile &page);

  // The template's text, read whole at the open, with the stream's rules for the few looks the
  // tokenizer takes: a stretch that reads nothing, or a look or a take at the end, stops it
  // (good() false) until clear(); a failed read of the file leaves it bad for good.
  class Text {
   public:
    // False when the file cannot be opened.
    bool open(const std::string &path);
    // Takes characters up to (not including) delimiter, at most limit of them, into out; their
    // count. The end of the text reached stops the text; nothing taken stops it too.
    size_t get(char delimiter, size_t limit, std::string &out);
    // The next character, or EOF (which stops the text).
    int peek();
    // Takes the next character, or EOF (which stops the text).
    int get();
    bool good() const { return !stopped_ && !bad_; }
    bool bad() const { return bad_; }
    void clear() { stopped_ = false; }

   private:
    // EOF, and the text stopped, when nothing is left or it was stopped before.
    bool at_end();

    std::string data_;
    size_t at_ = 0;
    bool stopped_ = false;
    bool bad_ = false;
  };

  static constexpr size_t BUFFER_SIZE = 1024;
  Text in_;
  int mode_ = 0;
};

// Every '\' becomes '/', every other character is lower-cased (below a private root only).
std::string NormalizePath(const std::string &path);
// The extension from the last '.' is ".tpl" (".tpf"); false without a '.'.
bool IsTemplateFile(const std::string &path);
bool IsTemplateFragment(const std::string &path);

}  // namespace wa
