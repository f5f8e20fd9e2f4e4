// The tag table of the debug page: every tag a template of the request can use, each with the
// text its handler writes to describe itself.
#include <string>

#include "webserver/services/exported_tags.h"
#include "webserver/services/htmlescape.h"
#include "webserver/services/systag_support.h"
#include "webserver/services/systags.h"
#include "webserver/services/system_tags.h"

namespace wssvc {

namespace {

void heading(const TagCall &call, const char *name, const char *text) {
  call.print(call.form, "<tr><th colspan=2 align=left>%s</th></tr>\r\n",
             translation(name, text).c_str());
}

void describe_rows(const TagCall &call, const WBSOHtmlTag *table) {
  // A null table gives no rows; otherwise the walk ends at the row whose Name is null, so a table
  // without that row would be read past its end.
  for (const WBSOHtmlTag *row = table; row && row->Name; row++) {
    call.print(call.form, "<tr><td valign=top>%s</td><td><pre>", row->Name);
    // The argument -1 asks the handler to describe itself instead of writing its value. Its result
    // says nothing about the page here and is ignored.
    if (row->Handler) (void)row->Handler(call.form, call.print, -1);
    call.text("</pre></td></tr>\r\n");
  }
}

}  // namespace

uint32_t TableDisplayTags(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  // This return also ends the recursion: the system table contains TableDisplayTags itself, so
  // describe_rows calls it again with -1, and that inner call has to stop after its sentence.
  if (described(call, " Lists every tag with its description.")) return 0;
  if (call.form->FormTags) {
    heading(call, "ProcessTags", "Process Tags");
    for (const FormTag *t = call.form->FormTags; t; t = t->next)
      call.print(call.form, "<tr><td>%s</td><td>%s</td></tr>\r\n", html_escape(t->Name).c_str(),
                 html_escape(t->Value).c_str());
  }
  heading(call, "UserTags", "User Defined Tags");
  describe_rows(call, call.form->UserTags);
  heading(call, "SystemTags", "System Tags");
  describe_rows(call, VltWbsoSystemTags());
  if (wscore::WBSOServer *s = call.server()) {
    auto names = exported_tag_names(s);
    // The heading is written only when at least one exported name follows it.
    if (!names.empty()) {
      heading(call, "ExportedTags", "Exported Tags");
      for (const auto &[table, row] : names)
        call.print(call.form, "<tr><td colspan=2>&lt;!.%s/%s&gt;</td></tr>\r\n",
                   html_escape(table).c_str(), html_escape(row).c_str());
    }
  }
  return 1;
}

}  // namespace wssvc
