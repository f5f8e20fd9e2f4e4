// The response writer (RFC 1945 section 6): status line, header block and body.
#include "webserver/core/http_response.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "runtime/fd.h"
#include "webserver/core/accesslog.h"
#include "webserver/core/connection.h"
#include "webserver/core/http_parse.h"
#include "webserver/core/http_send.h"
#include "webserver/core/http_status.h"
#include "webserver/core/ident.h"
#include "webserver/core/ospath.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/services/entry.h"

namespace wscore {

namespace {

constexpr const char *TAG = "http";
constexpr const char *SERVER_PRODUCT = "VeltraHTTPServer";
constexpr int SERVER_MAJOR = 2;
constexpr int SERVER_MINOR = 1;
constexpr const char *DEFAULT_REALM = "VeltraWBSDRealm";
constexpr size_t FILE_PIECE = 4096;
constexpr const char DOCFORM[] = "<!.DOCFORM=";
constexpr size_t FORM_NAME_MAX = 8;

bool has_body_method(uint32_t m) {
  return m == METHOD_GET || m == METHOD_POST || m == METHOD_MGET || m == METHOD_MPOST;
}

// The body follows the header block: a method with a body and a status that has one.
bool body_follows(const HttpRequestFields &h) {
  return has_body_method(h.Method) && h.Status != 304;
}

}  // namespace

int StatusMinorVersion(const WBSORequest *req) {
  const HttpRequestFields &h = req->Http;
  return (h.ExtensionFlags & (EXTENSION_EXTENDED_METHODS | EXTENSION_OPTIONS_STAR))
             ? static_cast<int>(h.MinorVersion)
             : 0;
}

bool AppendDateAndServer(int socket, std::string *out) {
  char date[HTTP_DATE_MAX];
  bool ok = AppendHttpLine(socket, out, "Date: %s", GetHttpDateNow(date, sizeof date));
  ok &= AppendHttpLine(socket, out, "Server: %s/%d.%d", SERVER_PRODUCT, SERVER_MAJOR, SERVER_MINOR);
  return ok;
}

namespace {

char *pooled(WBSORequest *req, const char *text) {
  return DuplicatePoolString(&req->Server->PoolRoot, &req->PoolGroup, text, TAG, __LINE__);
}

void free_pooled(char **text) {
  if (*text && VltWbsoCheckMemory(*text, TAG, __LINE__)) VltWbsoFreeMemory(*text, TAG, __LINE__);
  *text = nullptr;
}

// The form name of a template buffer: "<!.DOCFORM=" at its very start, then 1 to 8 of
// [A-Za-z0-9_] and '>'. "" when the buffer names no form, so no text further in can choose a
// file name.
std::string form_name(const char *buffer) {
  if (strncmp(buffer, DOCFORM, sizeof DOCFORM - 1) != 0) return "";
  const char *p = buffer + sizeof DOCFORM - 1;
  size_t n = 0;
  while (n <= FORM_NAME_MAX && (std::isalnum(static_cast<unsigned char>(p[n])) || p[n] == '_')) n++;
  if (n == 0 || n > FORM_NAME_MAX || p[n] != '>') return "";
  return std::string(p, n);
}

}  // namespace

const char *GetDefaultResponseForm(WBSORequest *req, const char *text) {
  if (req && text) req->Http.ResponseText = pooled(req, text);
  return DefaultResponsePage();
}

namespace {

// The access-log line, the trace and the default page of a status; the status line itself is
// appended to *out.
bool status_line(WBSORequest *req, int code, std::string *out) {
  HttpRequestFields &h = req->Http;
  WriteAccessLog(req, code);
  char reason[STATUS_TEXT_MAX];
  GetHttpStatusText(code, reason);
  SERVER_TRACE(DEBUG_HTTP, "SendHttpStatus[%d]: \"%s\" %s %s", req->Socket, reason, h.ResponseFile,
               ctime_now().c_str());
  bool ok = AppendHttpLine(req->Socket, out, "HTTP/%d.%d %3d %s", 1, StatusMinorVersion(req), code,
                           reason);
  if (code != 200 && code != 304) {
    h.ResponseBuffer = pooled(req, GetDefaultResponseForm(req, nullptr));
    h.ResponseLength = static_cast<int32_t>(DEFAULT_PAGE_LENGTH);
    h.ResponseType = pooled(req, "text/html");
    h.TransferMode = TRANSFER_TEXT;  // the page is text; without the mode it could not be sent
  }
  return ok;
}

}  // namespace

int SendHttpStatus(WBSORequest *req, int code) {
  std::string line;
  if (!status_line(req, code, &line)) return 0;
  return VltWbsoSendHttp(&req->Socket, line.data(), line.size(), nullptr) == 0 ? 1 : 0;
}

int SendHttpHeaders(WBSORequest *req) {
  HttpRequestFields &h = req->Http;
  if (req->Socket < 0 || !IsHttp1(h.MajorVersion)) return 0;
  // The block is gathered and sent in one piece; a line that cannot be made is left out.
  std::string block;
  int s = req->Socket;
  bool ok = status_line(req, h.Status, &block);
  SendHttpForm(req);
  if (h.Status == 401) {
    char realm[sizeof req->Server->Realm + 1] = "Unknown";
    if (WBSOServer *server = req->Server) {
      SectionLock lock(CS_SERVER, TAG, __LINE__);
      snprintf(realm, sizeof realm, "%.*s", static_cast<int>(sizeof server->Realm),
               server->Realm[0] ? server->Realm : DEFAULT_REALM);
    }
    ok &= AppendHttpLine(s, &block, "WWW-Authenticate: Basic realm=\"%s\"", realm);
  }
  ok &= AppendDateAndServer(s, &block);
  if (h.Status != 401 && (h.ResponseBuffer || h.ResponseFile[0])) {
    if (h.ResponseType) ok &= AppendHttpLine(s, &block, "Content-type: %s", h.ResponseType);
    // A length is promised only for bytes that follow (or would follow, for HEAD).
    if (h.ResponseLength != 0 && (body_follows(h) || h.Method == METHOD_HEAD))
      ok &= AppendHttpLine(s, &block, "Content-length: %d", h.ResponseLength);
  }
  if (h.Status == 200 && h.ResponseFile[0] && h.LastModified)
    ok &= AppendHttpLine(s, &block, "Last-modified: %s", h.LastModified);
  if (h.SetCookie) ok &= AppendHttpLine(s, &block, "Set-Cookie: %s", h.SetCookie);
  for (HttpHeader *x = h.ResponseHeaders; x; x = x->next)
    if (x->Name && x->Value) ok &= AppendHttpLine(s, &block, "%s: %s", x->Name, x->Value);
  block += "\r\n";
  bool more = body_follows(h) && (h.ResponseBuffer || h.ResponseFile[0]);
  int rc = more ? VltWbsoSendHttpMore(&req->Socket, block.data(), block.size(), nullptr)
                : VltWbsoSendHttp(&req->Socket, block.data(), block.size(), nullptr);
  return ok && rc == 0;
}

int SendHttpContent(WBSORequest *req) {
  HttpRequestFields &h = req->Http;
  if (!body_follows(h) || req->Socket < 0) return 1;
  if (h.ResponseBuffer) {
    if (h.TransferMode != TRANSFER_TEXT) return 0;
    size_t n = strlen(h.ResponseBuffer);
    SERVER_TRACE(DEBUG_HTTP, "SendHttpContent[%d]: %d bytes, buffer\n", req->Socket,
                 static_cast<int>(n));
    return VltWbsoSendHttpBytes(&req->Socket, h.ResponseBuffer, n, nullptr) == 0 ? 1 : 0;
  }
  if (!h.ResponseFile[0]) return 1;
  rt::Fd file(open(h.ResponseFile, O_RDONLY | O_CLOEXEC));
  int fd = file.get();
  if (fd < 0) return 0;
  if (h.FileOffset > 0 && lseek(fd, h.FileOffset, SEEK_SET) < 0) return 0;
  auto *piece = static_cast<char *>(
      VltWbsoCallocMemory(&req->Server->PoolRoot, &req->PoolGroup, 1, FILE_PIECE, TAG, __LINE__));
  long total = 0;
  int ok = 1;
  for (;;) {
    ssize_t n = read(fd, piece, FILE_PIECE);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = 0;
    if (n <= 0) break;
    SERVER_TRACE(DEBUG_HTTP, "SendHttpContent[%d]: %d bytes, file\n", req->Socket,
                 static_cast<int>(n));
    // Pieces but the last tell the kernel that more follows, so it sends full segments.
    size_t count = static_cast<size_t>(n);
    int rc = count == FILE_PIECE ? VltWbsoSendHttpMore(&req->Socket, piece, count, nullptr)
                                 : VltWbsoSendHttpBytes(&req->Socket, piece, count, nullptr);
    if (rc != 0) {
      ok = 0;
      break;
    }
    total += n;
  }
  file.reset();
  VltWbsoFreeMemory(piece, TAG, __LINE__);
  SERVER_TRACE(DEBUG_HTTP, "SendHttpContent[%d]: %d total bytes, file\n", req->Socket,
               static_cast<int>(total));
  return ok;
}

int SendDefaultResponse(WBSORequest *req) {
  int ok = SendHttpHeaders(req);
  if (ok && IsHttp1(req->Http.MajorVersion)) ok = SendHttpContent(req);
  return ok;
}

void SendHttpForm(WBSORequest *req) {
  HttpRequestFields &h = req->Http;
  if (!h.ResponseBuffer || h.TransferMode != TRANSFER_TEXT) return;
  char cache[RESPONSE_FILE_MAX + 1];
  if (wssvc::CreateRequestCacheDirectory(req, cache, sizeof cache) != 0) return;
  std::string dir = cache;
  std::string name = form_name(h.ResponseBuffer);
  std::string path;
  rt::Fd fd;
  if (!name.empty()) {
    // Every request that renders this named form writes the same file: the section is taken
    // before the write and held until the request ends.
    if (!h.FormLock) {
      OSCriticalSection(CS_FORM, TAG, __LINE__);
      h.FormLock = 1;
    }
    path = dir + name + ".frm";
    fd.reset(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0664));
  } else {
    for (int tries = 0; fd.get() < 0 && tries < 1000; tries++) {
      char id[16];
      path = dir + CreateUniqueId(id) + ".frm";
      fd.reset(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0664));
      if (fd.get() < 0 && errno != EEXIST) break;
    }
  }
  if (fd.get() < 0) return;
  bool written = rt::write_all(fd.get(), h.ResponseBuffer, strlen(h.ResponseBuffer));
  fd.reset();
  AddRequestTempFile(req, path.c_str());
  if (!written) return;
  free_pooled(&h.ResponseBuffer);
  // The form is a template: the render makes the page the response file.
  (void)wssvc::RenderRequestForm(req, wssvc::FORM_RENDER, name.empty() ? 0 : 1, path.c_str());
  ProcessHttpFile(req);
}

void ProcessHttpFile(WBSORequest *req) {
  HttpRequestFields &h = req->Http;
  if (!h.ResponseFile[0]) return;
  if (h.ResponseType) {
    h.TransferMode = TRANSFER_TEXT;
  } else {
    MimeType m = LookupMimeType(h.ResponseFile);
    h.ResponseType = pooled(req, m.type);
    h.TransferMode = m.mode;
  }
  struct stat st {};
  // A file that is not a readable regular file would get headers promising a body that never
  // follows; it is answered as missing.
  if (stat(h.ResponseFile, &st) != 0 || !S_ISREG(st.st_mode) || access(h.ResponseFile, R_OK) != 0) {
    h.Status = 404;
    h.ResponseLength = 0;
    h.TransferMode = TRANSFER_TEXT;
    return;
  }
  // A file changed within the current second may change again within it and keep its date: it
  // is sent without one, so that no copy of it can later be taken for the file as it stands
  // then (a page the web agent renders at each request is always such a file).
  if (st.st_mtime < time(nullptr)) {
    struct tm t {};
    gmtime_r(&st.st_mtime, &t);
    char date[HTTP_DATE_MAX];
    h.LastModified = pooled(req, FormatHttpDate(&t, date, sizeof date));
    if (h.Status == 200 && !h.FreshResponseFile && h.IfModifiedSince &&
        OSStricmp(h.IfModifiedSince, h.LastModified) == 0) {
      h.Status = 304;
      h.ResponseLength = 0;
      return;
    }
  }
  h.FileOffset = 0;
  h.ResponseLength = st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(st.st_size);
  free_pooled(&h.ResponseBuffer);
}

void AddRequestTempFile(WBSORequest *req, const char *path) {
  uint32_t *root = &req->Server->PoolRoot;
  auto *node = static_cast<HttpTempFile *>(
      VltWbsoCallocMemory(root, &req->PoolGroup, 1, sizeof(HttpTempFile), TAG, __LINE__));
  node->Path = pooled(req, path);
  node->next = req->Http.TempFiles;
  req->Http.TempFiles = node;
}

void DeleteRequestTempFiles(WBSORequest *req) {
  HttpRequestFields &h = req->Http;
  for (HttpTempFile *f = h.TempFiles; f; f = f->next) (void)unlink(f->Path);
  h.TempFiles = nullptr;
}

void LeaveFormSection(WBSORequest *req) {
  HttpRequestFields &h = req->Http;
  if (h.FormLock) {
    h.FormLock = 0;
    OSEndCriticalSection(CS_FORM, TAG, __LINE__);
  }
}

void ReleaseResponseResources(WBSORequest *req) {
  DeleteRequestTempFiles(req);
  LeaveFormSection(req);
}

}  // namespace wscore
