/*
 * Picks a language directory for a template request and inserts it into the path. The request's
 * headers are fetched as one text, the Accept-Language value is cut out and parsed into a map
 * ordered by q, and the map is walked from its end until a language is usable. English is the
 * answer whenever a step yields nothing.
 */
#include "webagent/LanguagePath.h"

#include <cstdlib>
#include <memory>

#include "webagent/MessageTable.h"
#include "webagent/PagePaths.h"

namespace wa {

// The '-' cuts off the region, so "en-US" counts as "en".
static const char TAG_END[] = " -;,\r\n";

bool GetAllHttp(wscore::IsapiECB *ecb, std::string &all_http) {
  constexpr uint32_t SIZE = 4096;
  auto buffer = std::make_unique<char[]>(SIZE);
  uint32_t size = SIZE;
  if (ecb->GetServerVariable == nullptr ||
      ecb->GetServerVariable(ecb->ConnID, "ALL_HTTP", buffer.get(), &size) == 0 || size == 0) {
    return false;
  }
  // Ensures an ending NUL even when the server fills the whole buffer.
  buffer[SIZE - 1] = '\0';
  all_http = buffer.get();
  return true;
}

bool GetHeaderValue(const std::string &all_http, const std::string &key, std::string &value,
                    bool whole_line) {
  size_t at = all_http.find(key);
  if (at == std::string::npos) return false;
  size_t start = all_http.find_first_not_of(" :=\t", at + key.size());
  if (start == std::string::npos) return false;
  size_t end = all_http.find_first_of(whole_line ? "\n\r" : " \n\r", start);
  value = all_http.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

// For "fr;q=0.5, en-US, de;q=0.8" the map holds fr at 0.5, de at 0.8 and en at 1.0, so a walk from
// the end meets en, de, fr.
bool ParseAcceptLanguageValue(const std::string &value, AcceptLanguageMap &languages) {
  size_t pos = 0;
  while (pos < value.size()) {
    size_t tag_end = value.find_first_of(TAG_END, pos);
    std::string tag = value.substr(pos, tag_end == std::string::npos ? tag_end : tag_end - pos);
    size_t comma = tag_end == std::string::npos ? tag_end : value.find(',', tag_end);
    std::string params =
        tag_end == std::string::npos
            ? ""
            : value.substr(tag_end, comma == std::string::npos ? comma : comma - tag_end);
    double q = 1.0;
    size_t semi = params.find(';');
    size_t q_at = semi == std::string::npos ? semi : params.find('q', semi);
    size_t eq = q_at == std::string::npos ? q_at : params.find('=', q_at);
    // Text that is no number reads as 0, and the item is then dropped like one with q=0.
    if (eq != std::string::npos) q = std::strtod(params.c_str() + eq + 1, nullptr);
    // The hint puts the new item before those of equal q; a plain emplace would put it after them
    // and reverse the header order.
    if (q > 0) languages.emplace_hint(languages.lower_bound(q), q, tag);
    if (comma == std::string::npos) break;
    pos = value.find_first_not_of(TAG_END, comma + 1);
    if (pos == std::string::npos) break;
  }
  return !languages.empty();
}

bool ParseAcceptLanguage(wscore::IsapiECB *ecb, AcceptLanguageMap &languages) {
  std::string all_http;
  std::string value;
  if (!GetAllHttp(ecb, all_http)) return false;
  if (!GetHeaderValue(all_http, "HTTP_ACCEPT_LANGUAGE:", value, true)) return false;
  return ParseAcceptLanguageValue(value, languages);
}

std::string ChooseLanguageDirectory(const AcceptLanguageMap &languages,
                                    const std::function<bool(const std::string &)> &exists) {
  static const struct {
    const char *tag;
    int directory;
  } KNOWN[] = {{"ja", IDS_JAPAN_DIRECTORY},
               {"fr", IDS_FRENCH_DIRECTORY},
               {"de", IDS_GERMAN_DIRECTORY},
               {"it", IDS_ITALIAN_DIRECTORY},
               {"es", IDS_SPANISH_DIRECTORY}};
  const std::string english = LoadString(IDS_ENGLISH_DIRECTORY);
  for (auto it = languages.rbegin(); it != languages.rend(); ++it) {
    // English is taken without asking whether its directory exists.
    if (it->second == "en") return english;
    for (const auto &known : KNOWN) {
      if (it->second != known.tag) continue;
      std::string candidate = LoadString(known.directory);
      // A known language that is not installed is passed over, and the next one in the browser's
      // order gets its turn.
      if (exists(candidate)) return candidate;
    }
  }
  return english;
}

void FindLanguageDirectory(std::string &directory, wscore::IsapiECB *ecb) {
  AcceptLanguageMap languages;
  // Set first so that the early return below already has its answer.
  directory = LoadString(IDS_ENGLISH_DIRECTORY);
  if (!ParseAcceptLanguage(ecb, languages)) return;
  std::string base = NormalizeRequestPath(ecb->lpszPathTranslated ? ecb->lpszPathTranslated : "");
  size_t slash = base.rfind('/');
  // The candidates begin with '/', so the base must end without one: "/w/disk/main.tpl" becomes
  // "/w/disk", and "/w/disk/jpn" is then tested.
  base.erase(slash == std::string::npos ? 0 : slash);
  directory = ChooseLanguageDirectory(
      languages, [&](const std::string &candidate) { return DirectoryExists(base + candidate); });
}

void AddLanguagePath(wscore::IsapiECB *ecb, std::string &path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return;
  const std::string extension = path.substr(dot);
  // Checked before the lookup, so other paths cost no header parsing.
  if (extension != LoadString2(IDS_TEMPLATE_EXTENSION) &&
      extension != LoadString2(IDS_TPF_EXTENSION) && extension != LoadString2(IDS_HTML_EXTENSION)) {
    return;
  }
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  std::string directory;
  FindLanguageDirectory(directory, ecb);
  // "/disk/main.tpl" becomes "/disk/jpn/main.tpl". The directory was tested beside the request's
  // translated path, not beside this one.
  path.insert(slash, directory);
}

}  // namespace wa
