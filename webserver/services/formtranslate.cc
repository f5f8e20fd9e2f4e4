// Message-file lookups.
#include "webserver/services/formtranslate.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "webserver/core/connection.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/services/archive.h"
#include "webserver/services/form.h"
#include "webserver/services/formsearch.h"

namespace wssvc {

namespace {

// Finds the text of a translated name in a message file and prints it to the form's output.
// LookUpTranslation works out the message file, either named in the spec or derived from the
// template's path by message_file_of, then searches the language directories and registered
// archives for it. The first file found is handed to emit_section, which prints the section of
// that name. The caller opens the tag file beforehand and treats a result other than 1 as a sign
// to keep the default text.
constexpr const char *TAG = "form";

bool is_tag_of(const char *token, char kind, const std::string &name) {
  size_t n = strlen(token);
  // The exact length rules out longer names and keeps the indexes in range: "<!=Title>" has 9
  // characters, the 5 of the name plus 4.
  return n == name.size() + 4 && token[0] == '<' && token[1] == '!' && token[2] == kind &&
         token[n - 1] == '>' && strncasecmp(token + 3, name.c_str(), name.size()) == 0;
}

// Recognises opening and closing tags of whatever name, so emit_section can leave them out of the
// text.
bool is_translation_tag(const char *token) {
  size_t n = strlen(token);
  return n >= 4 && token[0] == '<' && token[1] == '!' && (token[2] == '=' || token[2] == '/') &&
         token[n - 1] == '>';
}

// The message file relative to the template's root, without the language directory and with
// ".fmg" for its extension; "" without a root.
std::string message_file_of(FormRequest *form, const char *url_base, const char *path,
                            const std::string &homepage) {
  char cache_root[FORM_PATH_SIZE] = "";
  if (form->Request) (void)GetUserCacheRoot(form->Request, cache_root, sizeof cache_root);
  const char *roots[3] = {url_base, homepage.c_str(), cache_root};
  for (const char *root : roots) {
    size_t n = root ? strlen(root) : 0;
    // The root must end at a '/' in path. With root "/srv/form" and language "fra",
    // "/srv/form/fra/a.htm" becomes "/a.fmg".
    if (n == 0 || strncasecmp(path, root, n) != 0 || path[n] != '/') continue;
    std::string rel = path + n;
    std::string lang = "/" + form->Language;
    // The size test keeps the index below in range, and the '/' test keeps "/france/a.htm" from
    // losing "/fra".
    if (rel.size() > lang.size() && strncasecmp(rel.c_str(), lang.c_str(), lang.size()) == 0 &&
        rel[lang.size()] == '/')
      rel.erase(0, lang.size());
    if (StripSuffix(rel.data(), ".frm") || StripSuffix(rel.data(), ".htm"))
      rel.resize(strlen(rel.c_str()));
    return rel + ".fmg";
  }
  return "";
}

int emit_section(FormRequest *form, const char *file, const std::string &name) {
  FileHandle *h;
  {
    // The lock covers the opening, and another one the closing; the reading between them runs
    // without it.
    wscore::SectionLock lock(wscore::CS_TEMPLATE, TAG, __LINE__);
    h = VltWbsoOpenFileHandle(form->Request, file, "rb");
  }
  if (!h) return 0;
  SERVER_TRACE(wscore::DEBUG_FORM, "LookUpTranslation[%d]: open '%s'\n", form_socket(form), file);
  char token[FORM_TOKEN_SIZE];
  bool emitting = false, seen = false;
  while (GetFormToken(h, token, sizeof token) > 0) {
    // Tags of other names are dropped but their text is kept, so sections may nest: from
    // "<!=A><!=B>Yes<!/B><!/A>" both A and B yield "Yes".
    if (is_tag_of(token, '=', name)) {
      emitting = seen = true;
    } else if (is_tag_of(token, '/', name)) {
      seen = true;
      break;
    } else if (emitting && !is_translation_tag(token)) {
      (void)WriteFormOutput(form, "%s", token);
    }
  }
  wscore::SectionLock lock(wscore::CS_TEMPLATE, TAG, __LINE__);
  (void)VltWbsoCloseFileHandle(&h);
  // An empty section counts as found. Without a closing tag the section runs to the end of the
  // file.
  return seen ? 1 : 0;
}

}  // namespace

int LookUpTranslation(FormRequest *form, const char *url_base, const char *template_path,
                      const char *remote_extension, const char *spec) {
  if (!form || !spec || form->Language.empty() || !template_path) return 0;
  SERVER_TRACE(wscore::DEBUG_FORM, "LookUpTranslation[%d]: '%s'\n", form_socket(form), spec);
  std::string base = form_config_base(form);
  std::string homepage = base.empty() ? "" : base + "/homepage";
  std::string name = spec, message, directory;
  size_t eq = name.find('=');
  // "Title=msgs" looks for Title in "/msgs.fmg", under the remote extension's directory if one is
  // given. Without '=' the file follows the template's name and the directory is the current
  // extension's.
  if (eq != std::string::npos) {
    message = "/" + name.substr(eq + 1) + ".fmg";
    name.resize(eq);
    if (remote_extension) directory = remote_extension;
  } else {
    message = message_file_of(form, url_base, template_path, homepage);
    if (form->ExtensionName && strlen(form->ExtensionName) > 1) directory = form->ExtensionName;
  }
  // Both parts go into paths below, so ".." is refused in each. The leading slash of message is
  // stepped over.
  if (message.empty() || unsafe_relative_name(message.c_str() + 1, message.size() - 1) ||
      unsafe_relative_name(directory.c_str(), directory.size()))
    return 0;
  // Archives are registered with "/" for no extension, so "" and "/" both end up as "/", while
  // "/mail" stays as it is.
  std::string archive_dir = directory.size() <= 1 ? "/" + directory : directory;
  if (archive_dir == "//") archive_dir = "/";
  auto archives = registered_archives(form->Request ? form->Request->Server : nullptr);
  char found[FORM_PATH_SIZE] = "";
  for (const std::string &lang : form_languages(form->Language)) {
    // The list ends with the empty language, and message files are not looked for outside a
    // language directory. For "fra" the tries are "fra", then "eng".
    if (lang.empty() || found[0]) break;
    std::string lp = "/" + lang;
    if (!homepage.empty())
      CheckTranslateFile(form, homepage.c_str(), (homepage + lp + directory + message).c_str(),
                         found, nullptr, nullptr);
    if (url_base)
      CheckTranslateFile(form, url_base, (url_base + lp + message).c_str(), found, nullptr,
                         nullptr);
    for (const auto &[dir, file] : archives) {
      // Loose files come before archives within a language, and the first hit stops the search.
      if (found[0]) break;
      if (dir.size() != archive_dir.size() || strcasecmp(dir.c_str(), archive_dir.c_str()) != 0)
        continue;
      if (!homepage.empty())
        CheckTranslateFile(form, homepage.c_str(), (homepage + lp + directory + "/" + file).c_str(),
                           found, message.c_str(), directory.c_str());
      if (url_base)
        CheckTranslateFile(form, url_base, (url_base + lp + "/" + file).c_str(), found,
                           message.c_str(), directory.c_str());
    }
  }
  if (!found[0]) {
    SERVER_TRACE(wscore::DEBUG_FORM, "LookUpTranslation[%d]: no file\n", form_socket(form));
    return 0;
  }
  SERVER_TRACE(wscore::DEBUG_FORM, "LookUpTranslation[%d]: %s in %s\n", form_socket(form),
               name.c_str(), found);
  // Just this one file is read: if it lacks the name the result is 0, and no English file is tried
  // after it.
  return emit_section(form, found, name);
}

}  // namespace wssvc
