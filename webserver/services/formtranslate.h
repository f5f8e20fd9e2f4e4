// Translated texts: message files (".fmg") hold, for each name, a start tag <!=Name>, the text
// in the request's language and an end tag <!/Name>.
#pragma once

namespace wssvc {

struct FormRequest;

// Looks the name of spec ("Name" or "Name=msgfile") up in the message file of the request's
// language, English as the fallback, and prints its text into the request's tag file. The
// message file is msgfile, else the template's own name with ".fmg". remote_extension names
// the directory of a remote translation (or null). 1 when the file holds the name, else 0
// (also without a language).
int LookUpTranslation(FormRequest *form, const char *url_base, const char *template_path,
                      const char *remote_extension, const char *spec);

}  // namespace wssvc
