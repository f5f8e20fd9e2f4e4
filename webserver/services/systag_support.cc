/*
 * Writes the JavaScript objects, lists, describe texts and hex dumps that tag handlers put into a
 * page, and answers their questions about rights and configuration changes. Output goes piece by
 * piece through the print function of a TagCall, so the order of calls is the order of the text in
 * the page. Strings are escaped when js_string turns them into a JsValue; the object and list
 * writers then copy values, names and fields unchanged. A JsList writes its constructor when
 * built, then an item for each add, and its count at finish.
 */
#include "webserver/services/systag_support.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "webserver/core/connection.h"
#include "webserver/core/isapi.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/services/jsescape.h"

namespace wssvc {

wscore::WBSORequest *TagCall::request() const {
  wscore::WBSORequest *r = form ? form->Request : nullptr;
  return wscore::RequestRecordValid(r) ? r : nullptr;
}

// The request is checked before its Server field is read, so a handler has a single null to test
// for.
wscore::WBSOServer *TagCall::server() const {
  wscore::WBSORequest *r = request();
  return r && wscore::ServerRecordValid(r->Server) ? r->Server : nullptr;
}

void TagCall::text(const char *t) const {
  if (t) print(form, "%s", t);
}

void TagCall::value(const char *t) const {
  if (t) text(js_escape(t));
}

JsValue js_string(const char *text) { return JsValue{"\"" + js_escape(text) + "\""}; }

JsValue js_number(long long number) { return JsValue{std::to_string(number)}; }

// Fields and values pair up by position and the shorter list decides: three fields with two values
// give an object without the third property.
void write_js_object(const TagCall &call, const char *name, const std::vector<const char *> &fields,
                     const std::vector<JsValue> &values) {
  call.print(call.form, "function Object%s()\r\n{\r\n", name);
  for (size_t i = 0; i < fields.size() && i < values.size(); i++)
    call.print(call.form, "this.%s = %s;\r\n", fields[i], values[i].text.c_str());
  call.print(call.form, "}\r\n%s = new Object%s();\r\n", name, name);
}

// The last field brings the closing parenthesis, so fields must not be empty: a and b are written
// as "a," and "b)".
void JsList::constructor(const TagCall &call, const char *object,
                         const std::vector<const char *> &fields) {
  call.print(call.form, "function Object%s(\r\n", object);
  for (size_t i = 0; i < fields.size(); i++)
    call.print(call.form, "%s%s\r\n", fields[i], i + 1 < fields.size() ? "," : ")");
  call.text("{\r\n");
  for (const char *f : fields) call.print(call.form, "this.%s = %s;\r\n", f, f);
  call.text("}\r\n");
}

// The list keeps a reference to call, which must outlive it, and of the fields only their number.
// The count variable starts at 0 here, so it is defined even when finish writes nothing.
JsList::JsList(const TagCall &call, const char *object, const char *array, const char *count,
               std::vector<const char *> fields, bool count_always)
    : call_(call),
      object_(object),
      array_(array),
      count_(count),
      fields_(fields.size()),
      count_always_(count_always) {
  constructor(call, object, fields);
  call.print(call.form, "%s = new Array();\r\nvar %s = 0;\r\n", array, count);
}

void JsList::add(const std::vector<JsValue> &values) {
  call_.print(call_.form, "%s[%d] = new Object%s(", array_.c_str(), items_, object_.c_str());
  for (size_t i = 0; i < fields_; i++) {
    // A missing value becomes an empty string literal, so the item still has one argument per
    // field; values beyond the fields are dropped.
    const char *v = i < values.size() ? values[i].text.c_str() : "\"\"";
    call_.print(call_.form, "%s%s\r\n", v, i + 1 < fields_ ? "," : ");");
  }
  items_++;
}

void JsList::finish() {
  if (items_ > 0 || count_always_) call_.print(call_.form, "%s = %d;\r\n", count_.c_str(), items_);
}

void describe_object(const TagCall &call, const char *name,
                     const std::vector<const char *> &fields) {
  call.print(call.form,
             "</pre> Creates a JavaScript object called <b>%s</b>, with the following "
             "parameters;<ul>",
             name);
  for (const char *f : fields) call.print(call.form, "<li>%s</li>", f);
  call.text("</ul><pre>");
}

void describe_sentence(const TagCall &call, const char *sentence) {
  call.print(call.form, "</pre>%s<pre>", sentence);
}

bool described(const TagCall &call, const char *sentence) {
  if (!call.describe()) return false;
  describe_sentence(call, sentence);
  return true;
}

uint32_t changed_since(const TagCall &call) {
  const wscore::WBSOServer *s = call.server();
  if (!s) return 0;
  // The lock covers just the copy of the time. The comparison is strict: a change at 1000 gives 0
  // for argument 1000 and 1 for 999.
  uint32_t changed;
  {
    wscore::SectionLock lock(wscore::CS_SERVER, "systags", __LINE__);
    changed = s->TimeSlots[1];
  }
  return static_cast<time_t>(changed) > call.argument ? 1 : 0;
}

uint32_t check_security(wscore::WBSORequest *request, const char *property) {
  wscore::IsapiECB *ecb = wscore::RequestRecordValid(request) ? request->Http.Ecb : nullptr;
  if (!wscore::IsapiECBValid(ecb) || !property) return 0;
  // The answer comes back only through flags, so it stays 0 when the call writes nothing there.
  uint32_t flags = 0;
  ecb->ServerSupportFunction(ecb->ConnID, wscore::HSE_REQ_CHECK_SECURITY,
                             const_cast<char *>(property), nullptr, &flags);
  return flags;
}

void write_dump_lines(const TagCall &call, const unsigned char *bytes, size_t length,
                      unsigned long long address, int width) {
  for (size_t at = 0; at < length; at += 16) {
    // Each byte takes three characters and the last snprintf adds the NUL, which makes 49. With 20
    // bytes the second line starts at 16, holds 4 bytes and fills 12 of the 48 hex columns.
    char hex[16 * 3 + 1] = "";
    char chars[17] = "";
    size_t n = length - at < 16 ? length - at : 16;
    for (size_t i = 0; i < n; i++) {
      snprintf(hex + i * 3, sizeof hex - i * 3, "%02X ", bytes[at + i]);
      chars[i] = isprint(bytes[at + i]) ? static_cast<char>(bytes[at + i]) : '.';
      chars[i + 1] = '\0';
    }
    // The characters are data: markup in them must not reach the page as markup.
    std::string shown;
    for (const char *c = chars; *c; c++) {
      if (*c == '<')
        shown += "&lt;";
      else if (*c == '>')
        shown += "&gt;";
      else if (*c == '&')
        shown += "&amp;";
      else
        shown += *c;
    }
    // Padding is counted on the raw characters, since an escaped one is several bytes long in
    // shown but a single column on the page.
    size_t pad = 16 - strlen(chars);
    call.print(call.form, "%0*llX: %-48s- %s%*s\r\n", width, address + at, hex, shown.c_str(),
               static_cast<int>(pad), "");
  }
}

std::string bounded(const char *text, size_t size) {
  // A field filled to its last byte has no NUL, so the search stops at size.
  return std::string(text, strnlen(text, size));
}

std::string with_slashes(const char *text) {
  std::string out = text_of(text);
  for (char &c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string dotted_address(uint32_t network_ip) {
  const auto *b = reinterpret_cast<const unsigned char *>(&network_ip);
  // Four numbers of up to three digits, three dots and the NUL fit exactly. The bytes are read in
  // memory order, which for a network-order address is the written order on any machine.
  char text[16];
  snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return text;
}

std::string translation(const char *name, const char *default_text) {
  return std::string("<!=") + name + ">" + default_text + "<!/" + name + ">";
}

}  // namespace wssvc
