// The replies of the proxy extension that are more than a message: status reports, remote tags
// and translations, and cache purges.
#pragma once

#include <cstdint>
#include <string>

#include "webserver/core/isapi.h"

namespace wssvc {

// The status reply: a summary (the extensions other than "/", then their count) or the detail
// (per extension its proxy flag, root URL and the state of its server process).
void SendStatusReport(wscore::IsapiECB *ecb, bool detail);

// "/Proxy/TranslateTag<extension>?Name[=msgfile]" and "/Proxy/LookupTag<extension>?Tag[=value]":
// the translated text or the tag's output for a registered extension of this process. A query
// that is no tag name (with an optional value free of '<' and '>') and an unknown extension
// send nothing; a query longer than PROXY_QUERY_MAX gets status 500.
void RemoteTranslation(wscore::IsapiECB *ecb, const char *extension);
void RemoteTag(wscore::IsapiECB *ecb, const char *extension);

// "User=Current" (no rights needed), "User=All" and "Extension=<name>" (rights on "Purge"):
// the user caches deleted. 1, or 1015 without the rights (nothing sent).
uint32_t PurgeCaches(wscore::IsapiECB *ecb, const std::string &data);

// 1 when query is a tag name of letters, digits, '_' and '.', optionally followed by '=' and a
// value without '<' or '>'.
int IsTagQuery(const char *query);

}  // namespace wssvc
