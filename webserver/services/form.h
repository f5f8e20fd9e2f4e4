// The template engine: renders a template file into the page file a request sends. Literal
// text is copied; tags, written "<!" ... ">", are replaced by what they stand for. Only
// template files and what tag handlers print are rendered: text from the request is written
// HTML-escaped and never rendered again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "webserver/core/pool.h"
#include "webserver/services/entry.h"
#include "webserver/services/filehandle.h"
#include "webserver/services/formdata.h"
#include "webserver/services/usercache.h"

namespace wscore {
struct WBSORequest;
}

namespace wssvc {

// Tag output and includes nest at most this deep; deeper renders get the error comment.
inline constexpr int FORM_MAX_DEPTH = 16;
inline constexpr size_t FORM_TOKEN_SIZE = 2048;
inline constexpr size_t FORM_PATH_SIZE = 261;

// handler(context, print, argument): prints with print(context, format, ...) into the tag's
// file; argument is the modification time of a page that may be reused (-1: describe
// yourself). Returns 1 when its data changed since then.
using WBSOHtmlTagHandler = uint32_t (*)(void *context, wscore::WBSOPrintFn print, time_t argument);

// A table ends with a row whose Name is null. Names and handlers stay valid while used.
struct WBSOHtmlTag {
  const char *Name;
  WBSOHtmlTagHandler Handler;
};

// A tag value added by an extension (server-support request 2016).
struct FormTag {
  FormTag *next;
  std::string Name;
  std::string Value;
};

// The render state of one request, owned by the request's thread for its whole life. The
// context handed to tag handlers.
struct FormRequest {
  wscore::WBSORequest *Request = nullptr;
  const char *ExtensionName = nullptr;  // current extension, e.g. "/webagent"
  const char *UrlBase = nullptr;        // its directory of templates; null: none
  std::string UrlBaseText;              // the registry's UrlBase, when taken from there
  std::string Language;                 // "ENG", "GER", ... or "" for none
  const WBSOHtmlTag *UserTags = nullptr;
  std::string TagArgument;
  bool HasTagArgument = false;
  char TagFilePath[FORM_PATH_SIZE] = "";
  FileHandle *TagFile = nullptr;
  int ProxyStatus = 0;
  FileListNode *RenderStack = nullptr;
  FormTag *FormTags = nullptr;
  FormData Form;  // the query or body, decoded once
  int Depth = 0;
  void *PreviousRender = nullptr;  // the request's render outside this one

  FormRequest() = default;
  // The fields a request carries: its language, method data and current extension (with the
  // UrlBase the extension registered).
  explicit FormRequest(wscore::WBSORequest *request);
  ~FormRequest();
  FormRequest(const FormRequest &) = delete;
  FormRequest &operator=(const FormRequest &) = delete;
};

// Renders path (code 2000, 2001 or 2013; search: look the path up among the template roots)
// into output, or at the top level (no output) into a page of the request's own. 0, or 1 after
// a recursion, depth or missing-file error.
int VltWbsoProcessHtmlForm(FormRequest *form, int code, int search, const char *path,
                           const WBSOHtmlTag *user_tags, FileHandle *output, uint32_t *flags,
                           time_t argument);
// Reads the template token by token and writes the page into output; the result of the last
// nested render, 0 when there was none.
int ParseHtmlForm(FormRequest *form, const char *path, const WBSOHtmlTag *user_tags,
                  FileHandle *output, uint32_t *flags, time_t argument);

// print for handlers: formats into the request's tag file; characters written or -1.
int WriteFormOutput(void *context, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The value of the last argument tag, or null (server-support request 2008).
const char *GetFormTagArgument(const void *context);

// 0 when a new tag file was opened, 1 when one is open already.
int CreateTagFile(FormRequest *form);
void CloseTagFile(FormRequest *form);

// Adds name=value unless the name is present (same length, ignoring case). 0.
int AddFormTag(FormRequest *form, FormTag **list, const char *name, const char *value);

// The request's socket for trace lines (-1 without a request); its configuration base ("").
int form_socket(const FormRequest *form);
std::string form_config_base(const FormRequest *form);

// Writes text HTML-escaped (< > & " ') into output.
void write_escaped(FileHandle *output, const char *text, size_t length);
// "<!-- Error; recursion or other error parsing <path> -->", the path escaped.
void write_error_comment(FileHandle *output, const char *path);

}  // namespace wssvc
