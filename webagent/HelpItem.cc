/*
 * Represents one help list entry by its text and the name found in that text. The constructor
 * takes the name first and then relocates the links, so later output through GetLink carries the
 * changed text.
 */
#include "webagent/HelpItem.h"

#include "webagent/MessageTable.h"

namespace wa {

HelpItem::HelpItem(const std::string &text, const std::string &relative_dir)
    : name_(ParseParam(text)), text_(text) {
  RelocateLink(relative_dir);
}

std::string HelpItem::ParseParam(const std::string &text) {
  const std::string start = LoadString2(IDS_WEBHELP_PARAM_START);
  const std::string end = LoadString2(IDS_WEBHELP_PARAM_END);
  const std::string marker = LoadString2(IDS_WEBHELP_NAME_EQ_NAME);
  const std::string value_start = LoadString2(IDS_WEBHELP_VALUE_START);
  const std::string value_end = LoadString2(IDS_WEBHELP_VALUE_END);
  // Tries each param element in turn; one that lacks the marker, or a value after it, is passed
  // over.
  for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
    size_t stop = text.find(end, at + start.size());
    // An element without an end runs to the end of the text.
    std::string element =
        text.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
    size_t m = element.find(marker);
    if (m == std::string::npos) continue;
    // Searching from behind the marker means a value placed before the name is not found.
    size_t v = element.find(value_start, m + marker.size());
    if (v == std::string::npos) continue;
    v += value_start.size();
    size_t e = element.find(value_end, v);
    if (e == std::string::npos) continue;
    return element.substr(v, e - v);
  }
  return "";
}

// Not repeatable: the constructor has already called it once, and another call would put a
// directory in front again.
void HelpItem::RelocateLink(const std::string &dir) {
  if (dir.empty()) return;
  const std::string local = LoadString2(IDS_WEBHELP_LOCAL);
  const std::string value_start = LoadString2(IDS_WEBHELP_VALUE_START);
  size_t at = 0;
  while ((at = text_.find(local, at)) != std::string::npos) {
    size_t v = text_.find(value_start, at + local.size());
    if (v == std::string::npos) return;
    v += value_start.size();
    // With dir "/webagent/disk/help/eng/", the value "disk.htm" becomes
    // "/webagent/disk/help/eng/disk.htm".
    text_.insert(v, dir);
    at = v;
  }
}

}  // namespace wa
