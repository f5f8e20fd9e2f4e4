// The language directory of a template request: the first language of the browser's
// Accept-Language (highest q first, header order among equals) whose directory is installed
// beside the template, else English.
//
// Runs on the page road under the page mutex and keeps no state between requests.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "webserver/core/isapi.h"

namespace wa {

// q value -> language tag; a new item goes before the items of equal q already there, so a
// walk from the end gives the highest q first and equal q in header order.
using AcceptLanguageMap = std::multimap<double, std::string>;

// Inserts the chosen directory ("/eng", "/jpn", ...) before the last '/' of a ".tpl", ".tpf"
// or ".htm" path; other paths stay as they are.
void AddLanguagePath(wscore::IsapiECB *ecb, std::string &path);
// The directory for the request: "/eng" unless a listed language other than English has its
// directory beside the request's file.
void FindLanguageDirectory(std::string &directory, wscore::IsapiECB *ecb);
// Reads the request's Accept-Language; true when at least one item was kept.
bool ParseAcceptLanguage(wscore::IsapiECB *ecb, AcceptLanguageMap &languages);
// The same over the header's value.
bool ParseAcceptLanguageValue(const std::string &value, AcceptLanguageMap &languages);
// The language chosen from the parsed items: "/eng" at "en" or when none is usable; another
// known language's directory when exists(directory_of_request + it) holds.
std::string ChooseLanguageDirectory(const AcceptLanguageMap &languages,
                                    const std::function<bool(const std::string &)> &exists);
// The server variable ALL_HTTP (at most 4095 bytes); false when the server has none.
bool GetAllHttp(wscore::IsapiECB *ecb, std::string &all_http);
// The value after the first occurrence of key, past any of " :=\t", to the line's end
// (whole_line) or to the next blank; false when the key or a value is missing.
bool GetHeaderValue(const std::string &all_http, const std::string &key, std::string &value,
                    bool whole_line);

}  // namespace wa
