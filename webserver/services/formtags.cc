// Tag dispatch and name lookup.
#include "webserver/services/formtags.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "webserver/core/connection.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/services/exported_tags.h"
#include "webserver/services/extension.h"
#include "webserver/services/formsearch.h"
#include "webserver/services/formtranslate.h"
#include "webserver/services/system_tags.h"

namespace wssvc {

namespace {

// Carries out the tags met while a template is rendered. render_tag picks a handler by the
// character after "<!", and the handlers share one TagContext with the output, the flags and the
// skipping state. Tags that produce text through a handler or a message file write it to a tag
// file, which is closed and then rendered into the same output by render_produced. A translation
// that is found turns skipping on, and the matching closing tag turns it off.
constexpr const char *TAG = "form";

// Renders the file a tag produced into the same output.
void render_produced(TagContext *c, const char *file, int search) {
  std::string path = file;  // the tag-file path changes with the next tag
  if (path.empty()) return;
  // Output and flags are the caller's own, so nested text lands in place and flags add up. The
  // result keeps just the latest nested render.
  c->result = VltWbsoProcessHtmlForm(c->form, FORM_RENDER, search, path.c_str(), c->user_tags,
                                     c->output, c->flags, c->argument);
}

// A table row: the handler prints into a fresh tag file, which is then rendered in place of the
// tag. False when a tag file is open already (the row is passed over).
bool call_row(TagContext *c, const WBSOHtmlTag &row) {
  if (CreateTagFile(c->form) != 0) return false;
  *c->flags |= row.Handler(c->form, WriteFormOutput, c->argument);
  // Noted before CloseTagFile ends the file; without an open file at this point there is nothing
  // to render.
  bool created = c->form->TagFile != nullptr;
  CloseTagFile(c->form);
  if (created) render_produced(c, c->form->TagFilePath, 0);
  return true;
}

// Form tags, then the user table, then the system table.
void lookup_local(TagContext *c, const std::string &name) {
  // An empty name would match the first form tag, because the comparison below covers name.size()
  // characters.
  if (name.empty()) return;
  for (const FormTag *t = c->form->FormTags; t; t = t->next) {
    // A prefix is enough: "user" matches a form tag called "UserName". The first match in list
    // order wins and ends the lookup.
    if (t->Name.size() >= name.size() &&
        strncasecmp(t->Name.c_str(), name.c_str(), name.size()) == 0) {
      // An extension's value, shown as text: it is never taken for markup.
      write_escaped(c->output, t->Value.data(), t->Value.size());
      *c->flags |= 1;
      return;
    }
  }
  // The user table is asked first, so its rows hide system rows of the same name.
  const WBSOHtmlTag *row = find_tag_row(c->user_tags, name.c_str());
  const char *which = "user";
  if (!row) {
    row = find_tag_row(VltWbsoSystemTags(), name.c_str());
    which = "system";
  }
  if (!row) return;
  SERVER_TRACE(wscore::DEBUG_FORM, "ParseHtmlForm[%d]: %sTag '%s'\n", form_socket(c->form), which,
               row->Name);
  (void)call_row(c, *row);
}

// "/ext/rest": the extension part (leading '/' kept) and the rest; false without a second '/'.
bool split_remote(const std::string &body, std::string *extension, std::string *rest) {
  // Starts at 1 to pass the leading slash: "/mail/Count=5" splits into "/mail" and "Count=5".
  size_t slash = body.find('/', 1);
  if (body.empty() || body[0] != '/' || slash == std::string::npos) return false;
  *extension = body.substr(0, slash);
  *rest = body.substr(slash + 1);
  return true;
}

void set_argument(FormRequest *form, const std::string &spec, std::string *name) {
  // The first '=' splits, so "a=b=c" gives name "a" and argument "b=c". "a=" has an argument that
  // is empty, while "a" has none.
  size_t eq = spec.find('=');
  *name = spec.substr(0, eq);
  form->HasTagArgument = eq != std::string::npos;
  form->TagArgument = form->HasTagArgument ? spec.substr(eq + 1) : "";
}

void argument_tag(TagContext *c, const std::string &body) {
  std::string extension, rest, name;
  if (!body.empty() && body[0] == '/') {
    if (!split_remote(body, &extension, &rest)) return;
    unsigned port = 0;
    int known = 0;
    const auto *local = VltWbsoIsLocalExtension(c->form->Request, extension.c_str(), &port, &known);
    if (!known) return;  // an unknown extension: nothing at all
    // Stored in the form before the lookups, since a handler gets the form and not the argument
    // itself.
    set_argument(c->form, rest, &name);
    WBSOHtmlTag row{};
    const wscore::WBSOServer *server = c->form->Request ? c->form->Request->Server : nullptr;
    // Another server process's tags would come over HTTP; without that reply the tag is
    // looked up here like a plain one.
    if (local && find_exported_tag(server, extension.c_str(), name.c_str(), &row) &&
        call_row(c, row))
      return;
    lookup_local(c, name);
    return;
  }
  set_argument(c->form, body, &name);
  lookup_local(c, name);
}

void include_tag(TagContext *c, const std::string &file) {
  const char *base = c->form->UrlBase;
  // An include is confined to the extension's directory: absolute names and ".." components
  // produce an error comment instead of a file.
  if (!base || file.empty() || file[0] == '/' || file[0] == '\\' ||
      unsafe_relative_name(file.c_str(), file.size())) {
    write_error_comment(c->output, file.c_str());
    return;
  }
  SERVER_TRACE(wscore::DEBUG_FORM, "ParseHtmlForm[%d]: include '%s'\n", form_socket(c->form),
               file.c_str());
  std::string path = std::string(base) + "/" + file;
  render_produced(c, path.c_str(), 1);
}

void parameter_tag(TagContext *c, const std::string &body) {
  // A longer body is dropped whole, its default included.
  if (body.size() > PARAMETER_TAG_MAX) return;
  size_t eq = body.find('=');
  std::string name = body.substr(0, eq);
  // The default applies just when the lookup returns null. For "City=Paris" a request with City
  // shows its value, one without shows "Paris"; a bare "City" then shows nothing. The default is
  // template text and is written unescaped.
  const std::string *value = LookupParameter(c->form->Form, name.c_str());
  if (value) {
    // Request text: shown as itself, never taken for markup.
    write_escaped(c->output, value->data(), value->size());
  } else if (eq != std::string::npos) {
    SERVER_TRACE(wscore::DEBUG_FORM, "ParseHtmlForm[%d]: default '%s'\n", form_socket(c->form),
                 body.c_str() + eq + 1);
    (void)WriteFormToken(c->output, body.c_str() + eq + 1);
  }
}

void translation_tag(TagContext *c, const std::string &body) {
  FormRequest *form = c->form;
  // Returning without setting skipping leaves the template's default text in the page. The other
  // early returns here work the same way.
  if (form->Language.empty()) return;
  std::string extension, spec = body;
  if (!body.empty() && body[0] == '/') {
    std::string rest;
    if (!split_remote(body, &extension, &rest)) return;
    unsigned port = 0;
    int known = 0;
    // Stricter than argument_tag: an extension that is known but runs in another process ends the
    // lookup too.
    if (!VltWbsoIsLocalExtension(form->Request, extension.c_str(), &port, &known)) return;
    spec = rest;
  }
  std::string name = spec.substr(0, spec.find('='));
  SERVER_TRACE(wscore::DEBUG_FORM, "ParseHtmlForm[%d]: translate '%s'\n", form_socket(form),
               spec.c_str());
  // Has to be open before LookUpTranslation, which prints the text it finds through
  // WriteFormOutput.
  if (CreateTagFile(form) != 0) return;
  int found = LookUpTranslation(form, form->UrlBase, c->path,
                                extension.empty() ? nullptr : extension.c_str(), spec.c_str());
  bool created = form->TagFile != nullptr;
  CloseTagFile(form);
  if (found != 1) return;
  // The default text that follows is now passed over up to the closing tag. The name is kept
  // without its argument, so "<!=Title=msgs>" is ended by "<!/Title>".
  c->skipping = true;
  c->skip_name = name;
  if (created) render_produced(c, form->TagFilePath, 0);
}

}  // namespace

void render_tag(TagContext *c, const char *token, size_t len) {
  char kind = token[2];
  // Drops "<!", the kind and the final '>': "<!.Name>" has length 8 and gives the 4 characters
  // "Name". The test on len keeps the subtraction from wrapping for "<!>".
  std::string body(token + 3, len > 4 ? len - 4 : 0);
  // Handled ahead of the skipping test, or skipping could not end. Closing tags write nothing, and
  // one with another name changes nothing.
  if (kind == '/') {
    if (c->skipping && body.size() == c->skip_name.size() &&
        strcasecmp(body.c_str(), c->skip_name.c_str()) == 0)
      c->skipping = false;
    return;
  }
  if (c->skipping) return;
  SERVER_TRACE(wscore::DEBUG_FORM, "ParseHtmlForm[%d]: tag '%s'\n", form_socket(c->form), token);
  switch (kind) {
    case '.':
      argument_tag(c, body);
      break;
    case '#':
      include_tag(c, body);
      break;
    case '^':
      parameter_tag(c, body);
      break;
    case '=':
      translation_tag(c, body);
      break;
    default:
      (void)WriteFormBytes(c->output, token, len);
      // A plain tag has no kind character, so the name starts at 2: "<!Name>" gives 7 - 3 = 4
      // characters. The token itself is written first, which lets "<!DOCTYPE html>" reach the
      // page.
      lookup_local(c, std::string(token + 2, len - 3));
  }
}

const WBSOIsapiReference *VltWbsoIsLocalExtension(const wscore::WBSORequest *request,
                                                  const char *name, unsigned *port, int *known) {
  *known = 0;
  *port = 0;
  const wscore::WBSOServer *server = request ? request->Server : nullptr;
  if (!server || !name) return nullptr;
  size_t n = strlen(name);
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  for (const WBSOIsapiReference *e = server->Extensions; e; e = e->Next) {
    if (strlen(e->Name) != n || strcasecmp(e->Name, name) != 0) continue;
    *known = 1;
    *port = static_cast<unsigned>(strtoul(e->HostInetPort, nullptr, 10));
    SERVER_TRACE(wscore::DEBUG_FORM, "VltWbsoIsLocalExtension[%d]: isapi '%s' %u\n",
                 request->Socket, name, *port);
    // The first entry with the name decides. An entry on port 8080 under a server on port 80
    // yields null with known set to 1, which tells callers it is registered elsewhere.
    return *port == (server->Port & wscore::PORT_MASK) ? e : nullptr;
  }
  return nullptr;
}

}  // namespace wssvc
