// Rendering a template: the page output of a request, the tag dispatch and the tag files.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "webserver/core/connection.h"
#include "webserver/core/http_response.h"
#include "webserver/core/ident.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/core/user_options.h"
#include "webserver/services/entry.h"
#include "webserver/services/extension.h"
#include "webserver/services/form.h"
#include "webserver/services/formsearch.h"
#include "webserver/services/formtags.h"
#include "webserver/services/formtranslate.h"
#include "webserver/services/htmlescape.h"
#include "webserver/services/working_set.h"

namespace wssvc {

namespace {

// Renders a template into a page for one request and names the file to send. A FormRequest ties
// the state to the request; VltWbsoProcessHtmlForm resolves the path, pushes it on the render
// stack and, at the top level, opens a scratch page, while a nested render writes into the output
// it is given. ParseHtmlForm then copies literal tokens and passes tags to render_tag with the
// same output and flags. finish_page closes the scratch and sends either it or the kept page. Tag
// handlers print through WriteFormOutput, which needs a file opened by CreateTagFile.
constexpr const char *TAG = "form";
constexpr int UNIQUE_NAME_TRIES = 64;
std::atomic<uint32_t> g_serial;

FileHandle *open_handle(FormRequest *form, const char *path, const char *mode) {
  wscore::SectionLock lock(wscore::CS_TEMPLATE, TAG, __LINE__);
  return VltWbsoOpenFileHandle(form->Request, path, mode);
}

int close_handle(FileHandle **h) {
  wscore::SectionLock lock(wscore::CS_TEMPLATE, TAG, __LINE__);
  return VltWbsoCloseFileHandle(h);
}

// Opens stem + "." + a fresh id + extension that did not exist before; *path names it.
FileHandle *open_unique(FormRequest *form, const std::string &stem, const std::string &extension,
                        std::string *path) {
  for (int i = 0; i < UNIQUE_NAME_TRIES; i++) {
    char id[16], serial[8];
    // The 8-character id repeats after 1024 ids in a second; a render makes many tag files.
    *path = stem + wscore::CreateUniqueId(id) +
            wscore::EncodeBase32(g_serial.fetch_add(1, std::memory_order_relaxed), serial, 4) +
            extension;
    FileHandle *h = open_handle(form, path->c_str(), "wbx");
    if (!h) return nullptr;
    if (h->state == 0) return h;
    // Saved before the close, which takes the handle's address; only a name clash is worth another
    // try, and other errors end the search.
    int state = h->state;
    (void)close_handle(&h);
    if (state != EEXIST) return nullptr;
  }
  return nullptr;
}

bool target_file_delete(const FormRequest *form) {
  const wscore::WBSOServer *s = form->Request ? form->Request->Server : nullptr;
  return !s || (s->Flags & wscore::OPT_TARGET_FILE_DELETE_OFF) == 0;
}

// A path that does not fit is stored as empty, since a cut one could name a different file.
void set_response_file(FormRequest *form, const std::string &path) {
  if (!form->Request) return;
  snprintf(form->Request->Http.ResponseFile, sizeof form->Request->Http.ResponseFile, "%s",
           path.size() < sizeof form->Request->Http.ResponseFile ? path.c_str() : "");
}

// The page of a top-level render: written under a name of its own, so that parallel renders of
// one page never touch each other's files.
struct PageOutput {
  std::string name;     // the page's name in the cache
  std::string scratch;  // the name written
  bool existed = false;
  FileHandle *handle = nullptr;
};

bool open_page(FormRequest *form, const std::string &relative, const std::string &prefix,
               PageOutput *page) {
  char root[FORM_PATH_SIZE];
  if (BuildUserCacheRoot(form->Request, root, sizeof root) != 0) return false;
  std::string name = root;
  while (!name.empty() && name.back() == '/') name.pop_back();
  // A prefix of one character, such as the / set for files in the user cache, adds nothing. Root
  // /c/, prefix /eng and relative /a/b.htm give /c/eng/a/b.htm.
  if (prefix.size() > 1) name += prefix;
  name += relative;
  if (name.size() >= FORM_PATH_SIZE || unsafe_relative_name(relative.c_str(), relative.size()))
    return false;
  struct stat st {};
  page->existed = stat(name.c_str(), &st) == 0;
  if (!page->existed && VltWbsoBuildDirectory(name.c_str()) != 0) return false;
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  // The dot counts only after the last slash: /c/v1.2/page has no extension. The stem gets its own
  // dot, as open_unique puts the id right behind it, so b.htm is written as b., id and serial,
  // then .htm.
  std::string extension = dot != std::string::npos && dot > slash ? name.substr(dot) : "";
  std::string stem = name.substr(0, name.size() - extension.size()) + ".";
  page->name = name;
  page->handle = open_unique(form, stem, extension, &page->scratch);
  if (!page->handle) return false;
  if (form->Request) wscore::AddRequestTempFile(form->Request, page->scratch.c_str());
  return true;
}

// A page written anew for this request is sent whole, whatever date the browser holds.
void written_anew(FormRequest *form) {
  if (form->Request) form->Request->Http.FreshResponseFile = 1;
}

// Closes the page; 0 when it is whole and in place as the response file.
int finish_page(FormRequest *form, PageOutput *page, const char *template_path, uint32_t *flags,
                time_t argument) {
  bool whole = close_handle(&page->handle) == 0;
  struct stat st {};
  time_t modified = stat(template_path, &st) == 0 ? st.st_mtime : 0;
  // Flag 1 means the page changed: the render already reported it, no page was there before, or
  // the template is newer than argument. With argument 100, a template dated 150 sets it; with one
  // dated 100 only the first two reasons can.
  if (*flags != 0 || !page->existed || modified > argument) *flags |= 1;
  if (!whole) {
    (void)unlink(page->scratch.c_str());
    set_response_file(form, "");
    if (form->Request) form->Request->Http.Status = 500;
    return 1;
  }
  // The scratch itself is sent and stays on disk here; open_page entered it in the request's temp
  // files.
  if (target_file_delete(form)) {
    written_anew(form);
    set_response_file(form, page->scratch);
    return 0;
  }
  // A kept page replaces the old one in one step: a reader sees the old page or the new.
  if (*flags != 0) {
    // Scratch and page share a directory, so the rename does not cross file systems. The unlink
    // below then finds nothing; when flags is 0 it removes the unused scratch and the old page is
    // sent.
    if (rename(page->scratch.c_str(), page->name.c_str()) != 0) {
      (void)unlink(page->scratch.c_str());
      set_response_file(form, "");
      return 1;
    }
    written_anew(form);
  }
  (void)unlink(page->scratch.c_str());
  set_response_file(form, page->name);
  return 0;
}

}  // namespace

FormRequest::FormRequest(wscore::WBSORequest *request) : Request(request) {
  if (!request) return;
  wscore::HttpRequestFields &h = request->Http;
  // While this render runs, server-support code 2008 reads its tag argument; the tags an
  // extension added with code 2016 count for every form of the request.
  PreviousRender = h.RenderForm;
  // Renders of one request nest: each saves the one before and the destructor puts it back, so
  // they must end in reverse order, and the request must outlive them.
  h.RenderForm = this;
  for (const wscore::HttpHeader *t = h.FormTags; t; t = t->next)
    (void)AddFormTag(this, &FormTags, t->Name, t->Value);
  ExtensionName = h.ExtensionName;
  if (ExtensionName && request->Server) UrlBaseText = RequestUrlBase(request);
  if (!UrlBaseText.empty()) UrlBase = UrlBaseText.c_str();
  Language.assign(h.Language, strnlen(h.Language, sizeof h.Language));
  std::string data = request_method_data(request);
  Form = parse_form_data(data.data(), data.size());
  UserTags = static_cast<const WBSOHtmlTag *>(h.UserTags);
}

FormRequest::~FormRequest() {
  if (Request && Request->Http.RenderForm == this) Request->Http.RenderForm = PreviousRender;
  if (TagFile) (void)close_handle(&TagFile);
  while (RenderStack) VltWbsoPopFileName(Request, &RenderStack);
  while (FormTags) {
    FormTag *next = FormTags->next;
    delete FormTags;
    FormTags = next;
  }
}

int form_socket(const FormRequest *form) {
  return form && form->Request ? form->Request->Socket : -1;
}

std::string form_config_base(const FormRequest *form) {
  const wscore::WBSOServer *s = form && form->Request ? form->Request->Server : nullptr;
  if (!s || !s->StartupConfig) return "";
  const auto &cb = s->StartupConfig->ConfigBase;
  return std::string(cb, strnlen(cb, sizeof cb));
}

void write_error_comment(FileHandle *output, const char *path) {
  if (!output) return;
  // Escaping the > keeps a path that holds --> from ending the comment early.
  std::string text =
      "<!-- Error; recursion or other error parsing " + html_escape(path, strlen(path)) + " -->";
  (void)WriteFormToken(output, text.c_str());
}

void write_escaped(FileHandle *output, const char *text, size_t length) {
  std::string escaped = html_escape(text, length);
  (void)WriteFormBytes(output, escaped.data(), escaped.size());
}

int WriteFormOutput(void *context, const char *format, ...) {
  auto *form = static_cast<FormRequest *>(context);
  if (!form || !form->TagFile || !format) return -1;
  va_list ap;
  va_start(ap, format);
  // The first vsnprintf only measures and uses up ap, so the second needs its own copy. For "%d
  // items" with 12 it returns 8; the buffer gets 9 for the terminator, and 8 bytes go to the tag
  // file.
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n < 0) {
    va_end(again);
    return -1;
  }
  std::string text(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  return WriteFormBytes(form->TagFile, text.data(), static_cast<size_t>(n));
}

// Null means the tag had no argument, an empty text that it had an empty one. The pointer goes
// into the form and holds until TagArgument changes.
const char *GetFormTagArgument(const void *context) {
  auto *form = static_cast<const FormRequest *>(context);
  return form && form->HasTagArgument ? form->TagArgument.c_str() : nullptr;
}

int CreateTagFile(FormRequest *form) {
  if (form->TagFile) return 1;
  // Cleared first so that a failure leaves no old path behind. A failure also returns 0; TagFile
  // is null then and WriteFormOutput gives -1.
  form->TagFilePath[0] = '\0';
  char dir[FORM_PATH_SIZE];
  if (CreateUserCacheDirectory(form->Request, form->ExtensionName, dir, sizeof dir) != 0) return 0;
  std::string path;
  form->TagFile = open_unique(form, dir, ".frm", &path);
  if (!form->TagFile) return 0;
  snprintf(form->TagFilePath, sizeof form->TagFilePath, "%s", path.c_str());
  if (form->Request) wscore::AddRequestTempFile(form->Request, form->TagFilePath);
  SERVER_TRACE(wscore::DEBUG_FORM | wscore::DEBUG_ISAPICALLS, "CreateTagFile[%d]: '%s'\n",
               form_socket(form), form->TagFilePath);
  return 0;
}

void CloseTagFile(FormRequest *form) {
  if (!form->TagFile) return;
  SERVER_TRACE(wscore::DEBUG_FORM | wscore::DEBUG_ISAPICALLS, "CloseTagFile[%d]: '%s'\n",
               form_socket(form), form->TagFilePath);
  (void)close_handle(&form->TagFile);
}

// The first one wins: after User, a later USER is ignored. New tags go to the front and the list
// owns them; FormRequest's destructor frees its own.
int AddFormTag(FormRequest *, FormTag **list, const char *name, const char *value) {
  if (!list || !name) return 0;
  size_t n = strlen(name);
  for (FormTag *t = *list; t; t = t->next)
    if (t->Name.size() == n && strcasecmp(t->Name.c_str(), name) == 0) return 0;
  *list = new FormTag{*list, name, value ? value : ""};
  return 0;
}

int VltWbsoProcessHtmlForm(FormRequest *form, int code, int search, const char *path,
                           const WBSOHtmlTag *user_tags, FileHandle *output, uint32_t *flags,
                           time_t argument) {
  if (!form || !path) return 1;
  char name[FORM_PATH_SIZE];
  if (strlen(path) >= sizeof name) return 1;
  snprintf(name, sizeof name, "%s", path);
  ConvertBackslashes(name);
  SERVER_TRACE(wscore::DEBUG_FORM, "VltWbsoProcessHtmlForm[%d]: '%s'\n", form_socket(form), name);
  SearchResult found;
  std::string relative;
  if (search) {
    (void)VltWbsoSearchHtmlForm(form, nullptr, nullptr, name, &found, nullptr, 0);
    relative = name + found.relative;
  } else {
    // A file in the user cache (a tag file or a form written by the server).
    char root[FORM_PATH_SIZE] = "";
    if (form->Request) (void)GetUserCacheRoot(form->Request, root, sizeof root);
    size_t n = strlen(root);
    // A name outside the cache root, or an unknown root, leaves relative empty, and a top-level
    // render then fails.
    relative = n > 0 && strncasecmp(name, root, n) == 0 ? name + n : "";
    // /t/a.htm becomes /t/a.frm; c_str() reads the text anew up to its terminator because
    // StripSuffix works on the characters and cannot shorten the string object.
    if (StripSuffix(relative.data(), ".htm")) relative = relative.c_str() + std::string(".frm");
    found.prefix = "/";
  }
  bool top = output == nullptr;
  // Set before the decision to render: a file that is not rendered is sent as it stands, and a
  // render that succeeds replaces this name in finish_page.
  if (top) set_response_file(form, name);
  bool render =
      code == FORM_RENDER || (code == FORM_SEND_FORM && found.htm && strcasestr(name, ".frm"));
  if (!render) return 0;
  // The push comes last, so a refused or too deep render leaves the stack alone, while each exit
  // after it must pop. Depth 0 to 15 passes; a render inside sixteen others sees 16 and gets the
  // error comment.
  if (found.refused || form->Depth >= FORM_MAX_DEPTH ||
      VltWbsoPushFileName(form->Request, &form->RenderStack, name, 0) != 1) {
    SERVER_TRACE(wscore::DEBUG_FORM, "VltWbsoProcessHtmlForm[%d]: error '%s' %s#%d\n",
                 form_socket(form), name, TAG, __LINE__);
    write_error_comment(output, found.refused ? path : name);
    return 1;
  }
  uint32_t own_flags = 0;
  if (!flags) flags = &own_flags;
  PageOutput page;
  int rc;
  if (top) {
    if (relative.empty() || !open_page(form, relative, found.prefix, &page)) {
      VltWbsoPopFileName(form->Request, &form->RenderStack);
      return 1;
    }
    SERVER_TRACE(wscore::DEBUG_FORM, "VltWbsoProcessHtmlForm[%d]: output '%s'\n", form_socket(form),
                 page.scratch.c_str());
    output = page.handle;
  }
  form->Depth++;
  rc = ParseHtmlForm(form, name, user_tags, output, flags, argument);
  form->Depth--;
  // The page is finished even when rc is 1, so that one with a failed include is still sent with
  // the error comment in it.
  if (top && finish_page(form, &page, name, flags, argument) != 0) rc = 1;
  VltWbsoPopFileName(form->Request, &form->RenderStack);
  return rc;
}

int ParseHtmlForm(FormRequest *form, const char *path, const WBSOHtmlTag *user_tags,
                  FileHandle *output, uint32_t *flags, time_t argument) {
  SERVER_TRACE(wscore::DEBUG_FORM, "ParseHtmlForm[%d]: '%s'\n", form_socket(form), path);
  FileHandle *in = open_handle(form, path, "rb");
  if (!in) return 0;
  TagContext tags{form, path, user_tags, output, flags, argument, false, {}, 0};
  char token[FORM_TOKEN_SIZE];
  int n;
  while ((n = GetFormToken(in, token, sizeof token)) > 0) {
    size_t len = strlen(token);
    // The shortest tag is <!>, hence the length of 3. Tags reach render_tag even while skipping,
    // because this loop has no other way to leave that state.
    bool is_tag = len >= 3 && token[0] == '<' && token[1] == '!' && token[len - 1] == '>';
    if (!is_tag) {
      if (!tags.skipping) (void)WriteFormBytes(output, token, len);
      continue;
    }
    render_tag(&tags, token, len);
  }
  (void)close_handle(&in);
  SERVER_TRACE(wscore::DEBUG_FORM, "ParseHtmlForm[%d]: done '%s'\n", form_socket(form), path);
  return tags.result;
}

}  // namespace wssvc

namespace wssvc {

int CreateRequestCacheDirectory(wscore::WBSORequest *request, char *buffer, size_t size) {
  return CreateUserCacheDirectory(request, request ? request->Http.ExtensionName : nullptr, buffer,
                                  size);
}

// Argument 0 makes a template with a date after the epoch count as newer, so finish_page sets flag
// 1 and writes the page anew. The form ends with this call, which restores the request's earlier
// render.
int RenderRequestForm(wscore::WBSORequest *request, int code, int search, const char *path) {
  FormRequest form(request);
  uint32_t flags = 0;
  return VltWbsoProcessHtmlForm(&form, code, search, path, form.UserTags, nullptr, &flags, 0);
}

}  // namespace wssvc
