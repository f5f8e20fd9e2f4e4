// What the system tags share: the call of one tag handler, the JavaScript object and list forms
// they write, their describe texts and their change results.
//
// Every string value a tag writes into a page is JavaScript-escaped (jsescape.h): tag output is
// rendered again as a template, and an escaped value can open no tag there and end no string or
// script block in the page.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "webserver/core/pool.h"
#include "webserver/services/form.h"

namespace wscore {
struct WBSOServer;
struct WBSORequest;
}  // namespace wscore

namespace wssvc {

// One call of a tag handler: handler(context, print, argument).
struct TagCall {
  FormRequest *form;
  wscore::WBSOPrintFn print;
  time_t argument;

  TagCall(void *context, wscore::WBSOPrintFn p, time_t a)
      : form(static_cast<FormRequest *>(context)), print(p), argument(a) {}
  bool describe() const { return argument == -1; }
  // The request being rendered when its record is valid, else null; its server likewise.
  wscore::WBSORequest *request() const;
  wscore::WBSOServer *server() const;
  // The tag's parameter (the value of the argument tag), or null.
  const char *parameter() const { return GetFormTagArgument(form); }
  // Writes text as it is (no format is read from it).
  void text(const char *text) const;
  void text(const std::string &text) const { this->text(text.c_str()); }
  // Writes a value JavaScript-escaped (null writes nothing).
  void value(const char *text) const;
};

// A value of a JavaScript object or list: a quoted, escaped string or a bare number.
struct JsValue {
  std::string text;
};
JsValue js_string(const char *text);
inline JsValue js_string(const std::string &text) { return js_string(text.c_str()); }
JsValue js_number(long long number);

// "function Object<name>()", "{", "this.<field> = <value>;" ..., "}", "<name> = new
// Object<name>();"
void write_js_object(const TagCall &call, const char *name, const std::vector<const char *> &fields,
                     const std::vector<JsValue> &values);

// A list: the constructor at construction, one item per add(), the count line at finish().
class JsList {
 public:
  // count_always: the count line is written also for an empty list.
  JsList(const TagCall &call, const char *object, const char *array, const char *count,
         std::vector<const char *> fields, bool count_always);
  // Only the constructor (the describe form of the list tags).
  static void constructor(const TagCall &call, const char *object,
                          const std::vector<const char *> &fields);
  void add(const std::vector<JsValue> &values);
  void finish();

 private:
  const TagCall &call_;
  std::string object_, array_, count_;
  size_t fields_;
  bool count_always_;
  int items_ = 0;
};

// The describe text of an object tag: "</pre> Creates a JavaScript object called <b>name</b>,
// with the following parameters;<ul>" the fields "</ul><pre>".
void describe_object(const TagCall &call, const char *name,
                     const std::vector<const char *> &fields);
// "</pre>" sentence "<pre>".
void describe_sentence(const TagCall &call, const char *sentence);
// For a describe call: writes the sentence and gives true; otherwise false.
bool described(const TagCall &call, const char *sentence);

// 1 when the server's configuration changed after argument (time slot 1), else 0.
uint32_t changed_since(const TagCall &call);

// Rights words of server-support request 2005.
inline constexpr uint32_t RIGHTS_READ_WRITE = 0x80000003;
inline constexpr uint32_t RIGHTS_READ_ONLY = 0x80000001;
inline constexpr uint32_t RIGHTS_WRITE_ONLY = 0x80000002;
inline constexpr uint32_t RIGHTS_NONE = 0x80000000;

// The request's rights on a property, asked through its control block's server-support request
// 2005; 0 without a control block or when no property matches.
uint32_t check_security(wscore::WBSORequest *request, const char *property);
// Read and write rights on the property (the only rights that allow an action).
inline bool has_full_rights(wscore::WBSORequest *request, const char *property) {
  return check_security(request, property) == RIGHTS_READ_WRITE;
}

// "%0<width>X: " address, sixteen "%02X " bytes padded to 48, "- ", the bytes as characters
// ('.' for non-printable ones) padded to 16, CR LF; per line of 16 bytes.
void write_dump_lines(const TagCall &call, const unsigned char *bytes, size_t length,
                      unsigned long long address, int width);

// Small conversions of server fields: "" for null, a fixed field up to its NUL, '\\' as '/',
// and an IPv4 address (network order) as "%d.%d.%d.%d".
inline const char *text_of(const char *text) { return text ? text : ""; }
std::string bounded(const char *text, size_t size);
std::string with_slashes(const char *text);
std::string dotted_address(uint32_t network_ip);

// The text of a translation: "<!=Name>" default "<!/Name>".
std::string translation(const char *name, const char *default_text);

}  // namespace wssvc
