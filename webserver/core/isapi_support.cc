// The server-support services of the control block, by code.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "webserver/core/configure.h"
#include "webserver/core/connection.h"
#include "webserver/core/debug_files.h"
#include "webserver/core/http_parse.h"
#include "webserver/core/http_response.h"
#include "webserver/core/http_send.h"
#include "webserver/core/http_text.h"
#include "webserver/core/isapi_server.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/services/entry.h"

namespace wscore {

namespace {

constexpr const char TAG[] = "isapi_support.cc";
constexpr size_t PROPERTY_KEY_SIZE = 600;

// The copy lives as long as the request's pool group, so it can be stored in request fields after
// the caller's std::string or the extension's buffer is gone.
char *pooled(WBSORequest *req, const char *text) {
  return DuplicatePoolString(&req->Server->PoolRoot, &req->PoolGroup, text, TAG, __LINE__);
}

// The text up to its first CR or LF: an extension's URL or header never splits the header block.
std::string one_line(const char *text) {
  // Null becomes an empty string. "/a" followed by CR LF and more text comes back as "/a".
  std::string s = text ? text : "";
  size_t end = s.find_first_of("\r\n");
  if (end != std::string::npos) s.resize(end);
  return s;
}

// Sends the header block collected so far, then the extension's own header text (its length
// from *size, else its string length; the count sent goes back to *size), or an empty line.
int32_t finish_header(WBSORequest *req, std::string block, const char *extra, uint32_t *size) {
  size_t sent = 0;
  // No empty line is added after the extension's text, so that text has to end the header block
  // itself. The result is 1 even when sending fails; if the block itself cannot be sent, *size
  // keeps its old value.
  if (extra) {
    size_t length = size && *size ? *size : strlen(extra);
    if (VltWbsoSendHttp(&req->Socket, block.data(), block.size(), nullptr) != 0) return 1;
    (void)VltWbsoSendHttp(&req->Socket, extra, length, &sent);
    if (size) *size = static_cast<uint32_t>(sent);
  } else {
    block += "\r\n";
    (void)VltWbsoSendHttp(&req->Socket, block.data(), block.size(), nullptr);
  }
  return 1;
}

// Records 302 in both the control block and the request, then sends the status before the
// collected header lines. A null url leaves out the Location line but still answers 302.
int32_t send_redirect(WBSORequest *req, const char *url, const char *extra, uint32_t *size) {
  if (req->Http.Ecb) req->Http.Ecb->dwHttpStatusCode = 302;
  req->Http.Status = 302;
  if (!SendHttpStatus(req, 302)) return 1;
  std::string block;
  (void)AppendDateAndServer(req->Socket, &block);
  if (url) block += "Location: " + one_line(url) + "\r\n";
  return finish_header(req, block, extra, size);
}

int32_t send_header(WBSORequest *req, const char *status, const char *extra, uint32_t *size) {
  IsapiECB *ecb = req->Http.Ecb;
  // The recorded code comes from dwHttpStatusCode and not from the status text, with 0 read as
  // 200. It is written back so that the block shows the code that was used.
  uint32_t code = ecb ? ecb->dwHttpStatusCode : 0;
  if (code == 0) code = 200;
  if (ecb) ecb->dwHttpStatusCode = code;
  std::string block;
  // A status text is put into the block behind the HTTP version, so it goes out together with the
  // headers. Without one, SendHttpStatus handles the status before the block is sent.
  if (status) {
    std::string text = one_line(status);
    (void)AppendHttpLine(req->Socket, &block, "HTTP/%d.%d %s", 1, StatusMinorVersion(req),
                         text.c_str());
  } else if (!SendHttpStatus(req, static_cast<int>(code))) {
    return 1;
  }
  if (code == 200) (void)AppendDateAndServer(req->Socket, &block);
  return finish_header(req, block, extra, size);
}

// Code 2000, 2001 or 2013: renders the template and sends the page.
int32_t send_form(WBSORequest *req, uint32_t code, void *tags, uint32_t *size, void *data_type) {
  HttpRequestFields &h = req->Http;
  // The extension's name counts only when *size is non-zero and data_type is set; otherwise the
  // request's translated path is the template.
  const char *name = size && *size && data_type ? static_cast<const char *>(data_type)
                                                : (h.Ecb ? h.Ecb->lpszPathTranslated : "");
  snprintf(h.ResponseFile, sizeof h.ResponseFile, "%s", name);
  // The pointer is stored without copying the tags, so the extension's data must stay valid until
  // the response has been sent.
  h.UserTags = tags;
  SERVER_TRACE(DEBUG_ISAPICALLS, "ServerSupportFunction[%d]: %s %s\n", req->Socket,
               code == HSE_REQ_SEND_GENERIC_FILE   ? "file"
               : code == HSE_REQ_SEND_GENERIC_FORM ? "form"
                                                   : "send as form",
               h.ResponseFile);
  // A separate copy keeps the path argument independent of h.ResponseFile, which the renderer can
  // also reach through req.
  std::string path = h.ResponseFile;
  (void)wssvc::RenderRequestForm(req, static_cast<int>(code), 1, path.c_str());
  // The rendering result is dropped; the return value depends on SendDefaultResponse alone.
  ProcessHttpFile(req);
  return SendDefaultResponse(req) ? 1 : 0;
}

// Codes 2004, 2017-2019: copies text into the buffer when *size holds it with its terminator,
// else reports the size needed; 1 either way.
int32_t give_text(const std::string &text, uint32_t *size, void *buffer) {
  // A *size of 0 is no way to ask for the length: it stays 0 and nothing is reported. For "ENG"
  // the need is 4, so a *size of 3 copies nothing and becomes 4, while 4 copies the text with its
  // terminator.
  if (!size || *size == 0 || !buffer) return 1;
  uint32_t need = static_cast<uint32_t>(text.size() + 1);
  if (*size >= need) memcpy(buffer, text.c_str(), need);
  *size = need;
  return 1;
}

// Codes 2006 and 2010: the text into data_type when *size exceeds its length; otherwise the
// length + 1 (0 for none) into the word at buffer.
int32_t give_or_measure(const char *text, void *buffer, uint32_t *size, void *data_type) {
  // For the text "a=b", *size 4 copies four bytes into data_type and leaves buffer alone, while
  // *size 3 stores 4 at buffer. *size itself is never changed, so the caller tells the two
  // outcomes apart by its own value.
  size_t length = text ? strlen(text) : 0;
  if (text && size && data_type && *size > length) {
    memcpy(data_type, text, length + 1);
  } else if (buffer) {
    uint32_t need = text ? static_cast<uint32_t>(length + 1) : 0;
    memcpy(buffer, &need, sizeof need);
  }
  return 1;
}

// The property that name names (code 2005) and its rights for the request.
uint32_t check_security(WBSORequest *req, const char *name) {
  auto *token = static_cast<wssvc::UserTokenRequest *>(req->Http.UserToken);
  if (!name || !token) return 0;
  auto *own = static_cast<wssvc::WBSOIsapiReference *>(req->Http.Extension);
  WBSOServer *s = req->Server;
  // sizeof does not evaluate its operand, so this works even when own is null.
  char local[sizeof own->Redirect];
  SectionLock lock(CS_SERVER, TAG, __LINE__);  // the list, and the port that names this process
  wssvc::own_redirect(s, local, sizeof local);
  bool any = name[0] == ':';
  wssvc::WBSOIsapiReference *start = any || !own ? s->Extensions : own;
  for (wssvc::WBSOIsapiReference *e = start; e; e = e->Next) {
    // The table ends at PropertiesCount or at the first entry with Size 0, whichever comes first.
    for (uint32_t i = 0; e->Properties && i < e->PropertiesCount && e->Properties[i].Size; i++) {
      const wssvc::WBSOProperty &p = e->Properties[i];
      if (!p.Name) continue;
      char key[PROPERTY_KEY_SIZE];
      if (any) {
        // An extension with no Redirect, or with this process's own, is keyed by "-1" in place of
        // its port. With Name "X" and property "P" the key is ":-1X/P".
        bool is_local = !e->Redirect[0] || strcmp(e->Redirect, local) == 0;
        snprintf(key, sizeof key, ":%s%s/%s", is_local ? "-1" : e->HostInetPort, e->Name, p.Name);
      } else {
        snprintf(key, sizeof key, "%s", p.Name);
      }
      // The rights are worked out before the lock is released, so the list entry behind p is still
      // protected while it is read.
      if (strcasecmp(key, name) == 0) return wssvc::VltWbsoGetAccessRights(token, &p);
    }
  }
  return 0;
}

void add_header(WBSORequest *req, const char *line) {
  // A line holding CR or LF is dropped whole instead of being cut, as is one without a colon.
  if (!line || strpbrk(line, "\r\n")) return;
  const char *colon = strchr(line, ':');
  if (!colon) return;
  HttpRequestFields &h = req->Http;
  uint32_t *root = &req->Server->PoolRoot;
  auto *x = static_cast<HttpHeader *>(
      VltWbsoCallocMemory(root, &req->PoolGroup, 1, sizeof(HttpHeader), TAG, __LINE__));
  std::string name(line, static_cast<size_t>(colon - line));
  // Blanks after the colon are skipped, so "X-A:  1" gives the name "X-A" and the value "1".
  const char *value = colon + 1;
  while (*value == ' ' || *value == '\t') value++;
  x->Name = pooled(req, name.c_str());
  x->Value = pooled(req, value);
  // Appending at the tail keeps the headers in the order of the calls; a repeated name adds
  // another entry and replaces nothing.
  HttpHeader **tail = &h.ResponseHeaders;
  while (*tail) tail = &(*tail)->next;
  *tail = x;
}

void add_form_tag(WBSORequest *req, const char *name, const char *value) {
  if (!name) return;
  HttpRequestFields &h = req->Http;
  // The first value given for a name stays, with case ignored; later calls for that name change
  // nothing.
  for (HttpHeader *t = h.FormTags; t; t = t->next)
    if (strcasecmp(t->Name, name) == 0) return;
  auto *t = static_cast<HttpHeader *>(VltWbsoCallocMemory(&req->Server->PoolRoot, &req->PoolGroup,
                                                          1, sizeof(HttpHeader), TAG, __LINE__));
  t->Name = pooled(req, name);
  t->Value = pooled(req, value ? value : "");
  // New tags go in front, so the list runs from the newest to the oldest.
  t->next = h.FormTags;
  h.FormTags = t;
}

bool starts_with_nocase(const char *text, const char *prefix) {
  return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

void parse_multiform(WBSORequest *req, IsapiUpload *upload, uint32_t *size, char *path) {
  if (!upload) return;
  // Set before the checks, so that each early return below reports that nothing was saved.
  upload->Status = wssvc::UPLOAD_NOTHING_SAVED;
  // Without a control block both strings are empty and the POST test fails, which is why ecb can
  // be used below without a null check.
  const char *type = req->Http.Ecb ? req->Http.Ecb->lpszContentType : "";
  const char *method = req->Http.Ecb ? req->Http.Ecb->lpszMethod : "";
  if (strcmp(method, "POST") != 0 || !starts_with_nocase(type, "multipart/form-data;")) return;
  const char *boundary = FindSubString(type, "boundary=", 1);
  if (!boundary) return;
  // The boundary now points into the content type itself, at all the text after the equals sign.
  boundary += strlen("boundary=");
  IsapiECB *ecb = req->Http.Ecb;
  wssvc::MultipartBody body;
  // The body comes in two parts: the bytes already in memory, then whatever read_client fetches
  // from the body file up to the total.
  body.data = reinterpret_cast<const char *>(ecb->lpbData);
  body.available = ecb->cbAvailable;
  body.total = ecb->cbTotalBytes;
  body.context = req;
  // The lambda captures nothing, so it can serve as a plain function pointer; the request travels
  // through context instead.
  body.read_client = [](void *context, void *buffer, uint32_t *n) -> int {
    return IsapiReadClient(static_cast<WBSORequest *>(context), buffer, n);
  };
  char saved[wssvc::UPLOAD_PATH_SIZE] = "";
  uint32_t status = wssvc::UPLOAD_NOTHING_SAVED;
  wssvc::ProcessMultiFormData(req, body, boundary, upload->Flags, upload->Field, upload->Target,
                              &status, saved);
  upload->Status = status;
  if (status != wssvc::UPLOAD_SAVED) return;
  size_t length = strlen(saved);
  // A path the caller cannot receive counts as nothing saved. A path of 10 characters needs *size
  // to be at least 11 for the terminator.
  if (!saved[0] || !size || !path || *size <= length) {
    upload->Status = wssvc::UPLOAD_NOTHING_SAVED;
    return;
  }
  memcpy(path, saved, length + 1);
}

int32_t send_buffer_form(WBSORequest *req, void *tags, uint32_t *size, const char *text) {
  HttpRequestFields &h = req->Http;
  uint32_t length = size ? *size : 0;
  if (!text) text = "";
  // The length is capped at the text's own, so *size 100 with "<p>" sends 3 bytes. The text
  // therefore has to be terminated even when *size is given; a null size sends an empty page.
  if (length > strlen(text)) length = static_cast<uint32_t>(strlen(text));
  std::string copy(text, length);
  h.ResponseBuffer = pooled(req, copy.c_str());
  h.ResponseLength = static_cast<int32_t>(length);
  h.TransferMode = TRANSFER_TEXT;
  h.ResponseType = pooled(req, "text/html");
  h.UserTags = tags;
  return SendDefaultResponse(req) ? 1 : 0;
}

// A null slot is skipped, and memcpy puts no alignment demand on it. Callers spell out T because
// it fixes how many bytes are written: NextNamespaceNumber returns 16 bits, but put<uint32_t>
// fills the whole 32-bit word.
template <typename T>
void put(void *slot, T value) {
  if (slot) memcpy(slot, &value, sizeof value);
}

std::string config_base(const WBSOServer *s) {
  if (!s->StartupConfig) return "";
  // The reference keeps the array type, so sizeof gives the field's full size, and strnlen stops
  // there if the field is filled without a terminator.
  const auto &cb = s->StartupConfig->ConfigBase;
  return std::string(cb, strnlen(cb, sizeof cb));
}

}  // namespace

// Most services return 1 whether or not they could do their work, so an extension has to look at
// its output arguments. The result is 0 for an invalid request record and when SendDefaultResponse
// fails for a page. Codes without a case, such as 2 or 1001, return 1 and do nothing.
int32_t IsapiServerSupportFunction(WBSORequest *req, uint32_t code, void *buffer, uint32_t *size,
                                   void *data_type) {
  if (!RequestRecordValid(req)) return 0;
  HttpRequestFields &h = req->Http;
  SERVER_TRACE(DEBUG_ISAPICALLS, "ServerSupportFunction[%d] (%d, %08X, %08X, %08X);\n", req->Socket,
               static_cast<int>(code), static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer)),
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(size)),
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(data_type)));
  if (DebugCategoryEnabled(DEBUG_ISAPICALLS)) {
    // Starts empty because GetHseRequestName leaves the buffer alone for codes it has no name for.
    char name[48] = "";
    GetHseRequestName(code, name, sizeof name);
    DebugPrint("ServerSupportFunction[%d]: %s\n", req->Socket, name);
  }
  // A caller never reads a stale flags word, not even from a closed connection.
  if (code == HSE_REQ_CHECK_SECURITY) put<uint32_t>(data_type, 0);
  // On a closed connection or a version other than HTTP/1 no service runs, yet the call returns 1.
  if (req->Socket < 0 || !IsHttp1(h.MajorVersion)) return 1;
  auto *text = static_cast<char *>(data_type);
  switch (code) {
    case HSE_REQ_SEND_URL_REDIRECT_RESP:
      return send_redirect(req, static_cast<const char *>(buffer), text, size);
    case HSE_REQ_SEND_RESPONSE_HEADER:
      return send_header(req, static_cast<const char *>(buffer), text, size);
    case HSE_REQ_SEND_GENERIC_FILE:
    case HSE_REQ_SEND_GENERIC_FORM:
    case HSE_REQ_SEND_AS_FORM:
      return send_form(req, code, buffer, size, data_type);
    case HSE_REQ_ISAPI_REGISTRATION: {
      int result = 0;
      VltWbsoConfigureHTTPServer(req->Server, 0, &result);
      return 1;
    }
    case HSE_REQ_ISAPI_DEBUG:
      if (size && *size && text) GetDebugFileName(req, text, *size);
      return 1;
    case HSE_REQ_USER_DIRECTORY: {
      if (!size || *size == 0 || !text) return 1;
      char dir[RESPONSE_FILE_MAX + 1];
      // If the directory cannot be created, *size and the buffer stay as the caller set them.
      if (wssvc::CreateRequestCacheDirectory(req, dir, sizeof dir) != 0) return 1;
      return give_text(dir, size, text);
    }
    case HSE_REQ_CHECK_SECURITY: {
      uint32_t flags = check_security(req, static_cast<const char *>(buffer));
      SERVER_TRACE(DEBUG_ISAPICALLS, "ServerSupportFunction[%d]: '%s' %08X\n", req->Socket,
                   buffer ? static_cast<const char *>(buffer) : "", flags);
      put<uint32_t>(data_type, flags);
      return 1;
    }
    case HSE_REQ_GET_COOKIE:
      return give_or_measure(h.SetCookie, buffer, size, data_type);
    case HSE_REQ_PARSE_METHOD: {
      std::string raw = wssvc::request_method_data(req);
      wssvc::FormData form = wssvc::parse_form_data(raw.data(), raw.size());
      std::string decoded =
          wssvc::ParseMethodData(form, buffer ? static_cast<const char *>(buffer) : "");
      // The slot receives a pointer to a pooled copy, because decoded is destroyed when this case
      // ends.
      put<char *>(data_type, pooled(req, decoded.c_str()));
      return 1;
    }
    case HSE_REQ_GET_FORM_VALUE:
      put<const char *>(data_type, wssvc::GetFormTagArgument(h.RenderForm));
      return 1;
    case HSE_REQ_GET_HTTP_HANDLE:
      put<WBSOServer *>(data_type, req->Server);
      return 1;
    case HSE_REQ_CACHE_FILE:
      return give_or_measure(req->TempFileName, buffer, size, data_type);
    case HSE_REQ_SET_CONTENT_TYPE:
      // Cut at the first line break, since the type is meant for a header line; a null buffer
      // keeps the current type.
      if (buffer) h.ResponseType = pooled(req, one_line(static_cast<const char *>(buffer)).c_str());
      return 1;
    case HSE_REQ_ADD_HTTP_HEADER:
      add_header(req, static_cast<const char *>(buffer));
      return 1;
    case HSE_REQ_PARSE_MULTIFORM:
      parse_multiform(req, static_cast<IsapiUpload *>(buffer), size, text);
      return 1;
    case HSE_REQ_SEND_BUFFER_FORM:
      return send_buffer_form(req, buffer, size, text);
    case HSE_REQ_SET_FORM_TAG:
      add_form_tag(req, static_cast<const char *>(buffer), text);
      return 1;
    case HSE_REQ_CONFIGURATION_BASE:
      return give_text(config_base(req->Server), size, text);
    case HSE_REQ_DEFAULT_LANGUAGE: {
      const char *lang = req->Server->DefaultLanguage;
      return give_text(std::string(lang, strnlen(lang, sizeof req->Server->DefaultLanguage)), size,
                       text);
    }
    case HSE_REQ_LANGUAGE:
      return give_text(std::string(h.Language, strnlen(h.Language, sizeof h.Language)), size, text);
    case HSE_REQ_GET_NAMESPACE:
      put<uint32_t>(data_type, NextNamespaceNumber());
      return 1;
    case HSE_REQ_CLIENT_ADDRESS:
      put<uint32_t>(data_type, req->ClientIp);
      return 1;
    default:
      return 1;
  }
}

}  // namespace wscore
