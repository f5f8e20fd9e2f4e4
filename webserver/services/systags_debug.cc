// System tags of the debug pages and the server's connection lists. Every debug tag acts only
// while debug forms are installed and for a request with read and write rights on "Debug":
// they show memory, files and requests of the whole server.
#include <arpa/inet.h>
#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/fd.h"
#include "webserver/core/connection.h"
#include "webserver/core/debug.h"
#include "webserver/core/debug_files.h"
#include "webserver/core/http_status.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/services/archive.h"
#include "webserver/services/formsearch.h"
#include "webserver/services/htmlescape.h"
#include "webserver/services/registry.h"
#include "webserver/services/systag_support.h"
#include "webserver/services/systags.h"

namespace wssvc {

namespace {

// The tag passed with each section lock and pool call in this file, together with the line number.
constexpr const char *TAG = "debug";
// Upper bound of one hex dump in bytes. The requested size comes from the form, and the dump
// buffer is allocated from it, so this also bounds the allocation.
constexpr size_t MEMORY_DUMP_MAX = 4096;
constexpr char RESERVED[] =
    "<!=ReservedTag>This is a reserved tag for internal use only.<!/ReservedTag>\r\n";

// Asked again on each call and not cached here, so a change in the installed debug forms shows up
// at the next tag.
bool forms_available() { return wscore::CheckDebugForm(nullptr, 0) != 0; }

// The forms check comes first, so no rights are looked up while debug forms are missing. Call it
// after the describe branch, because a describe call only prints text and needs no rights.
bool allowed(const TagCall &call) {
  return forms_available() && has_full_rights(call.request(), "Debug");
}

// The describe text of a debug tag: its sentence while debug forms exist, else the reserved
// text.
bool debug_described(const TagCall &call, const char *sentence) {
  // True means the call only asked for the tag's description and has been answered. The handler
  // must then return 0 at once, before it touches the request or any server state.
  if (!call.describe()) return false;
  if (forms_available())
    describe_sentence(call, sentence);
  else
    call.text(RESERVED);
  return true;
}

// Gives local time, or an empty string when the time cannot be converted. localtime_r fills the
// caller's own struct, so request threads do not share a static buffer.
std::string display_date(uint32_t when) {
  time_t t = when;
  struct tm tm {};
  char text[64] = "";
  if (localtime_r(&t, &tm)) wscore::FormatDisplayDate(&tm, text, sizeof text);
  return text;
}

// Raises the server's list-walk counter while the lists are copied, so that no request removes
// itself from them meanwhile.
class ListWalk {
 public:
  // The lock is taken in the initializer list, so the counter is raised with CS_SERVER already
  // held.
  explicit ListWalk(wscore::WBSOServer *s) : s_(s), lock_(wscore::CS_SERVER, TAG, __LINE__) {
    s_->SchedulerBlocking++;
  }
  // The destructor body runs before lock_ is destroyed, so the counter is lowered while the
  // section is still held. The test keeps it from dropping below zero.
  ~ListWalk() {
    if (s_->SchedulerBlocking > 0) s_->SchedulerBlocking--;
  }
  // A copy would lower the counter a second time for a single increment.
  ListWalk(const ListWalk &) = delete;
  ListWalk &operator=(const ListWalk &) = delete;

 private:
  wscore::WBSOServer *s_;
  wscore::SectionLock lock_;
};

// Used for text that goes into HTML; list values go through js_string instead.
std::string escaped(const std::string &text) { return html_escape(text); }

// '<' '>' '&' of a debug file as character references.
void write_file_text(const TagCall &call, const std::string &text) { call.text(escaped(text)); }

// Each row must supply its values in exactly this order. The "File" column receives the node's
// Tag.
const std::vector<const char *> ACTIVE_FIELDS = {
    "Socket", "MemoryGroup", "FullUri", "BytesReceived", "File", "Line", "Time"};
// Row values are matched by position. "Request" receives the accepted socket number of the current
// request, or 0 when the connection has none.
const std::vector<const char *> CONNECTION_FIELDS = {
    "Address", "Port", "FirstConnection", "LastConnection", "Request", "Flags", "Url"};

}  // namespace

// Rows are copied into strings and numbers while the walk holds the server's section, and are
// printed after it is released. Nothing printed later points into a connection record. Without a
// server the list is still written, with no rows.
uint32_t ObjectConnectionData(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (call.describe()) {
    JsList::constructor(call, "ConnectionData", CONNECTION_FIELDS);
    return 0;
  }
  wscore::WBSOServer *s = call.server();
  JsList list(call, "ConnectionData", "ConnectionData", "ConnectionDataCount", CONNECTION_FIELDS,
              true);
  std::vector<std::vector<JsValue>> items;
  if (s) {
    // Its scope ends with this block, before the first row is printed.
    ListWalk walk(s);
    for (const wscore::ConnectionRecord *c = s->ConnectionRecords; c; c = c->next) {
      const wscore::WBSORequest *r = c->Current;
      // Address and port are stored in network byte order and are converted, so the script
      // receives plain numbers: port 80 arrives as 80 and not as 20480 on a little-endian machine.
      items.push_back({js_number(ntohl(c->ClientIp)), js_number(ntohs(c->ClientPort)),
                       js_string(display_date(c->FirstTime)), js_string(display_date(c->LastTime)),
                       js_number(r ? r->AcceptedSocket : 0), js_number(c->Flags),
                       js_string(r && r->Url ? r->Url : "[unknown]")});
    }
  }
  for (const auto &item : items) list.add(item);
  list.finish();
  return 1;
}

// Before it prints the link it registers the debug archive under "/", so that step happens only
// for a request that may use the debug pages.
uint32_t DebugFormAvailable(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (debug_described(call, "Shows a link to the debug page.")) return 0;
  wscore::WBSOServer *s = call.server();
  if (!s || !allowed(call)) return 1;
  (void)WBSORegisterArchive(s, "/", "debug.zip");
  call.text("<br><a href=/debug.htm><b>Debug</b></a>");
  return 1;
}

// Prints the request's debug file in time order. The file is a ring: new text overwrites the
// oldest, so the part behind the wrap position is older than the part before it and has to be
// printed first.
uint32_t DebugFileInformation(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (debug_described(call, "Shows the debug file.")) return 0;
  wscore::WBSORequest *r = call.request();
  if (!r || !allowed(call)) return 1;
  // Submitted category settings are applied before the file is read.
  if (!call.form->Form.Raw.empty()) wscore::ParseDebugCategoriesForm(call.form->Form.Raw.c_str());
  char path[512] = "";
  wscore::GetDebugFileName(r, path, sizeof path);
  call.text("<PRE>");
  // An empty name or a file that cannot be opened leaves an empty PRE block, not an error.
  FILE *f = path[0] ? fopen(path, "rb") : nullptr;
  if (f) {
    std::string all;
    char chunk[8192];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) all.append(chunk, n);
    fclose(f);
    // The first line holds the wrap position in hexadecimal; the text after it is a ring.
    size_t wrap = static_cast<size_t>(strtoul(all.c_str(), nullptr, 16));
    // Length of the header line, newline included. The wrap position counts from the start of the
    // file, so this length is taken off when the newer part is cut out.
    constexpr size_t HEADER_LINE = 9;
    // With a header of 1000 (hexadecimal, 4096) in a file of 10000 bytes, bytes 4096 to 9999 are
    // printed first and bytes 9 to 4095 after them. A position of zero or beyond the end of the
    // file prints nothing.
    if (wrap != 0 && wrap <= all.size() && all.size() > HEADER_LINE) {
      std::string older = all.substr(wrap);
      // The wrap position can fall inside a line that was partly overwritten, so the text up to
      // the first newline is dropped. Without a newline the whole older part is dropped.
      size_t line = older.find('\n');
      write_file_text(call, line == std::string::npos ? "" : older.substr(line + 1));
      if (wrap > HEADER_LINE) write_file_text(call, all.substr(HEADER_LINE, wrap - HEADER_LINE));
    }
  }
  call.text("</PRE>");
  return 1;
}

// The raw form data is handed to the pool writer, which prints straight through the tag's print
// function between the PRE tags.
uint32_t DebugPoolInformation(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (debug_described(call, "Lists the memory pools.")) return 0;
  if (!allowed(call)) return 1;
  call.text("<PRE>");
  wscore::WriteDebugPoolInformation(call.form, call.form->Form.Raw.c_str(), print);
  call.text("</PRE>");
  return 1;
}

// Takes "Address" and "Size" from the form. A missing or unreadable address stays null, and a
// missing, zero or negative size becomes 0; with size 0 no memory is looked up.
uint32_t DebugMemoryHexDump(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (debug_described(call, "Dump a memory address.")) return 0;
  if (!allowed(call)) return 1;
  const std::string *address = LookupParameter(call.form->Form, "Address");
  const std::string *size = LookupParameter(call.form->Form, "Size");
  void *at = nullptr;
  int wanted = 0;
  if (address) (void)sscanf(address->c_str(), "%p", &at);
  if (size) wanted = atoi(size->c_str());
  // Negative sizes must be removed before the cast, since -1 as size_t would be a huge number. A
  // size of 100000 ends as 4096.
  size_t max = wanted > 0 ? static_cast<size_t>(wanted) : 0;
  if (max > MEMORY_DUMP_MAX) max = MEMORY_DUMP_MAX;
  // Only bytes of a live block, copied under the allocator's lock: a page never reads memory
  // that is unmapped, free or being changed.
  std::vector<unsigned char> bytes(max);
  // The copy can deliver fewer bytes than were asked for. Only n may be used from here on, as the
  // rest of the buffer holds just its initial zeros.
  size_t n = max ? wscore::VltWbsoCopyLiveMemory(at, bytes.data(), max, TAG, __LINE__) : 0;
  call.text("<PRE>");
  call.print(call.form, "Display <b>%d</b> bytes starting at <b>%016lX</b>\r\n",
             static_cast<int>(n), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(at)));
  // The lines are made from the copy, while the original address is passed along for labelling
  // them.
  write_dump_lines(call, bytes.data(), n, reinterpret_cast<uintptr_t>(at), 16);
  call.text("</PRE>");
  return 1;
}

uint32_t DebugCategoriesForm(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (debug_described(call, "Output the debug categories as a form.")) return 0;
  if (!allowed(call)) return 1;
  // Parsing comes before writing, so the form is written after the submitted settings have been
  // applied.
  if (!call.form->Form.Raw.empty()) wscore::ParseDebugCategoriesForm(call.form->Form.Raw.c_str());
  wscore::WriteDebugCategoriesForm(call.form, print);
  return 1;
}

// Prints the applet parameter only when the applet debug category is on as well. Otherwise nothing
// is printed, and the result comes from changed_since as usual.
uint32_t DebugAppletConsole(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (debug_described(call, "Turns the applet's debug console on.")) return 0;
  if (allowed(call) && wscore::DebugCategoryEnabled(wscore::DEBUG_APPLET)) {
    call.text("<PARAM NAME=DebugAppletConsole VALUE=true>");
    wscore::DebugPrint("DebugAppletConsole: true\n");
  }
  return changed_since(call);
}

// Lists the requests in progress. As in ObjectConnectionData, the rows are copied during the walk
// and printed once the section is free again.
uint32_t DebugActiveRequests(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (call.describe()) {
    if (forms_available())
      JsList::constructor(call, "ActiveHTTPRequest", ACTIVE_FIELDS);
    else
      call.text(RESERVED);
    return 0;
  }
  wscore::WBSOServer *s = call.server();
  if (!s || !allowed(call)) {
    // A request without rights still gets the constructor, so a page script that names the type
    // does not fail; it gets no list and no rows.
    JsList::constructor(call, "ActiveHTTPRequest", ACTIVE_FIELDS);
    return 1;
  }
  std::vector<std::vector<JsValue>> items;
  {
    ListWalk walk(s);
    for (const wscore::ActiveRequestNode *a = s->ActiveRequestList; a; a = a->next) {
      const wscore::WBSORequest *r = a->Request;
      // The node's request pointer is checked before its first use, and a node that fails the
      // check is left out of the list.
      if (!wscore::RequestRecordValid(r)) continue;
      // Sixteen hexadecimal digits and the terminating null need 17 bytes.
      char group[20];
      snprintf(group, sizeof group, "%016lX", static_cast<unsigned long>(r->PoolGroup));
      // A request whose URL is missing or empty is shown by its client address instead.
      std::string url = r->Url && r->Url[0] ? r->Url : dotted_address(r->ClientIp);
      items.push_back({js_number(r->AcceptedSocket), js_string(group), js_string(url),
                       js_number(r->Received), js_string(a->Tag ? a->Tag : ""), js_number(a->Line),
                       js_string(display_date(a->Time))});
    }
  }
  JsList list(call, "ActiveHTTPRequest", "ActiveHTTPRequest", "ActiveRequestCount", ACTIVE_FIELDS,
              true);
  for (const auto &item : items) list.add(item);
  list.finish();
  return 1;
}

// The constructors are printed for describe calls and normal calls alike, but the arrays and their
// contents only for an allowed request. While debug forms are missing, a describe call gets the
// reserved text alone.
uint32_t DebugMemoryObject(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  static const std::vector<const char *> root_fields = {"Total", "Free"};
  static const std::vector<const char *> pool_fields = {"Root", "Pool", "Group",
                                                        "Size", "Free", "Name"};
  if (call.describe() && !forms_available()) {
    call.text(RESERVED);
    return 0;
  }
  JsList::constructor(call, "MemoryRoot", root_fields);
  JsList::constructor(call, "MemoryPool", pool_fields);
  if (call.describe()) return 0;
  if (allowed(call)) {
    // The arrays must exist before WriteMemoryObjects prints the statements that follow them.
    call.text("MemoryRoot = new Array();\r\nMemoryPool = new Array();\r\n");
    wscore::WriteMemoryObjects(call.form, print);
  }
  return 1;
}

// Runs the form search for the "Url" parameter, or for the current response file when none is
// given, with the tag's print function passed along.
uint32_t DebugSearchPaths(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (debug_described(call, "Shows where the files of a URL are searched.")) return 0;
  wscore::WBSORequest *r = call.request();
  if (!r || !allowed(call)) return 1;
  char name[FORM_PATH_SIZE] = "";
  std::string extension, url_base;
  const std::string *url = LookupParameter(call.form->Form, "Url");
  if (url && !url->empty()) {
    if (WBSOIsapiReference *e = FindIsapiForUrl(r->Server, url->c_str())) {
      // Name and base are copied under the section, so the search below works on strings of its
      // own.
      wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
      extension = e->Name;
      url_base = e->UrlBase;
    }
    // Replaces the extension's name at the front of the URL by its base. With extension "/app",
    // base "/files" and URL "/app/a.htm", the rest is "/a.htm" and the name becomes
    // "/files/a.htm". A one-character name such as "/" is not cut off, and a slash is added only
    // when the rest lacks one.
    const char *rest = url->c_str() + (extension.size() > 1 ? extension.size() : 0);
    snprintf(name, sizeof name, "%s%s%s", url_base.c_str(), *rest == '/' ? "" : "/", rest);
  } else {
    snprintf(name, sizeof name, "%s", r->Http.ResponseFile);
  }
  // The result is required by the call but is not looked at afterwards.
  SearchResult result;
  (void)VltWbsoSearchHtmlForm(call.form, extension.empty() ? nullptr : extension.c_str(),
                              url_base.empty() ? nullptr : url_base.c_str(), name, &result, print,
                              static_cast<long>(argument));
  return 1;
}

// Changes the server's hold list when both "HoldUrl" and "Hold" are given, then prints the list
// with a release link for each entry and a form for new ones. Change and copy happen under one
// lock, so the page shows the list as this request left it.
uint32_t DebugHoldRequests(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (debug_described(call, "Holds and releases URLs.")) return 0;
  wscore::WBSOServer *s = call.server();
  wscore::WBSORequest *r = call.request();
  if (!s || !allowed(call)) return 1;
  const std::string *url = LookupParameter(call.form->Form, "HoldUrl");
  const std::string *action = LookupParameter(call.form->Form, "Hold");
  std::vector<std::string> held;
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    if (url && !url->empty() && action) {
      // Walks by the address of the link, not the node. It stops at the matching entry, ignoring
      // case, or at the null link at the end, so the same pointer serves to append and to unlink.
      wscore::HoldListNode **at = &s->TransactionQueue;
      while (*at &&
             !(strlen((*at)->Name) == url->size() && strcasecmp((*at)->Name, url->c_str()) == 0))
        at = &(*at)->next;
      // A URL that is already held is not added twice. A new node goes to the end of the list, and
      // its next pointer is null because the memory comes zeroed.
      if (strcasecmp(action->c_str(), "Hold Url") == 0 && !*at) {
        auto *node = static_cast<wscore::HoldListNode *>(wscore::VltWbsoCallocMemory(
            &s->PoolRoot, &s->PoolGroup, 1, sizeof(wscore::HoldListNode), TAG, __LINE__));
        // The name is copied into the server's pool because the entry must outlive this request
        // and its form data.
        node->Name =
            wscore::DuplicatePoolString(&s->PoolRoot, &s->PoolGroup, url->c_str(), TAG, __LINE__);
        *at = node;
      } else if (strcasecmp(action->c_str(), "Release Url") == 0 && *at) {
        // The node is unlinked first, then its name and the node itself are freed, in that order
        // because the name is reached through the node.
        wscore::HoldListNode *gone = *at;
        *at = gone->next;
        wscore::VltWbsoFreeMemory(const_cast<char *>(gone->Name), TAG, __LINE__);
        wscore::VltWbsoFreeMemory(gone, TAG, __LINE__);
      }
    }
    // Copied as strings so that printing below needs no lock, even if another request releases an
    // entry meanwhile.
    for (const wscore::HoldListNode *h = s->TransactionQueue; h; h = h->next)
      held.push_back(h->Name);
  }
  (void)r;
  call.text("<TABLE BORDER=1>\r\n");
  for (const std::string &h : held) {
    std::string link;
    // Builds the query value for the release link: characters outside the small plain set become
    // %XX, so "/a b" turns into "/a%20b". The unsigned type matters, because isalnum is undefined
    // for negative values other than EOF.
    for (unsigned char c : h) {
      char hex[4];
      if (isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-') {
        link += static_cast<char>(c);
      } else {
        snprintf(hex, sizeof hex, "%%%02X", c);
        link += hex;
      }
    }
    // The same name is written in two forms: HTML-escaped as visible text and percent-encoded
    // inside the link.
    call.print(
        call.form,
        "<TR><TD>%s</TD><TD><A HREF=\"?HoldUrl=%s&amp;Hold=Release+Url\">Release</A></TD></TR>\r\n",
        escaped(h).c_str(), link.c_str());
  }
  // The button values are the exact words the handler compares "Hold" with, so text and comparison
  // must be changed together.
  call.text(
      "</TABLE>\r\n<FORM METHOD=GET><LABEL>URL <INPUT TYPE=TEXT NAME=HoldUrl SIZE=60></LABEL>\r\n"
      "<INPUT TYPE=SUBMIT NAME=Hold VALUE=\"Hold Url\"> <INPUT TYPE=SUBMIT NAME=Hold "
      "VALUE=\"Release Url\"></FORM>\r\n");
  return 1;
}

}  // namespace wssvc
