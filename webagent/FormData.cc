/*
 * Turns a posted body into a name-to-value map at construction, then carries out one action chosen
 * by which marker field is present. The SET actions walk the whole map and let the tag registry
 * decide which fields are data, so markers such as INDEX pass through the same loop and drop out
 * unless a tag bears that name. Table and threshold actions pair comma lists by position, with
 * INDEX giving the rows. Past their early checks, the SET and threshold actions go on after a
 * failed item, remember it in the result, and finally invalidate the tags.
 */
#include "webagent/FormData.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>

#include "webagent/DiskSpaceThreshold.h"
#include "webagent/MgmtDataAbstract.h"
#include "webagent/TagRegistry.h"
#include "webagent/VeltraTagAbstract.h"
#include "webserver/services/formdata.h"

namespace wa {

namespace {

// The action and argument fields.
constexpr const char FIELD_CACHE[] = "CACHE";
constexpr const char FIELD_SNMPSET[] = "SNMPSET";
constexpr const char FIELD_TABLESET[] = "TABLESET";
constexpr const char FIELD_DISKSPACE[] = "DISKSPACE";
constexpr const char FIELD_INDEX[] = "INDEX";
constexpr const char FIELD_WARNING[] = "WARNING";
constexpr const char FIELD_WARNING_RESET[] = "WARNING_RESET";
constexpr const char FIELD_CRITICAL[] = "CRITICAL";
constexpr const char FIELD_CRITICAL_RESET[] = "CRITICAL_RESET";
constexpr const char FIELD_INTERVAL[] = "INTERVAL";

// Gives -1 for a non-digit, so that callers can tell it from the digit 0.
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool is_hex_digit(char c) { return hex_digit_value(c) >= 0; }

// The items of a comma list, empty ones included: "a,,b" has three, "" one.
std::vector<std::string> comma_items(const std::string &text) {
  std::vector<std::string> items;
  size_t begin = 0;
  for (;;) {
    size_t comma = text.find(',', begin);
    if (comma == std::string::npos) {
      items.push_back(text.substr(begin));
      return items;
    }
    items.push_back(text.substr(begin, comma - begin));
    begin = comma + 1;
  }
}

// The i-th number of a list, or 0 past its end.
int64_t item_or_zero(const std::vector<int64_t> &list, size_t i) {
  return i < list.size() ? list[i] : 0;
}

}  // namespace

unsigned char HexPairToByte(const std::string &text) {
  auto digit = [&](size_t i) {
    // The range test comes first, so short text never indexes past its end: "4" gives 4 * 16 + 0 =
    // 64.
    int v = i < text.size() ? hex_digit_value(text[i]) : -1;
    return v < 0 ? 0 : v;
  };
  return static_cast<unsigned char>(digit(0) * 16 + digit(1));
}

FormData::FormData(const std::string &body) { Parse(body); }

FormData::~FormData() = default;

void FormData::Parse(const std::string &body) {
  // The server's splitting and decoding: raw at '&' and '=', each part decoded exactly once.
  wssvc::FormData form = wssvc::parse_form_data(body.data(), body.size());
  for (auto &[name, value] : form.Items) {
    Trim(name);
    Trim(value);
    // Tested after trimming, so a field holding only white space counts as absent, and a marker
    // field sent that way names no action.
    if (name.empty() || value.empty()) continue;
    fields_.emplace(std::move(name), std::move(value));  // a name already present keeps its value
  }
}

void FormData::Trim(std::string &text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  text = text.substr(begin, end - begin);
}

void FormData::DecodeHexValue(std::string &text) {
  constexpr size_t GROUP = 4;  // "0x" and two digits
  // Whole groups only, which keeps text[i + 3] in range below. "0x410x42" becomes "AB".
  if (text.empty() || text.size() % GROUP != 0) return;
  // Built aside, so that a bad group found late leaves the text untouched.
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += GROUP) {
    if (text[i] != '0' || (text[i + 1] != 'x' && text[i + 1] != 'X') ||
        !is_hex_digit(text[i + 2]) || !is_hex_digit(text[i + 3]))
      return;
    bytes += static_cast<char>(HexPairToByte(text.substr(i + 2, 2)));
  }
  text = std::move(bytes);
}

void FormData::SplitList(const std::string &text, std::vector<std::string> &items) {
  items = comma_items(text);
  // Decoding follows the split, so an encoded comma stays inside its item: "0x410x2C,b" gives "A,"
  // and "b".
  for (std::string &item : items) DecodeHexValue(item);
}

void FormData::ParseIntList(const std::string &text, std::vector<int64_t> &numbers) {
  numbers.clear();
  for (const std::string &item : comma_items(text)) {
    // Out-of-range items saturate; the thresholds refuse such numbers later.
    int64_t n = std::strtoll(item.c_str(), nullptr, 10);
    // strtoll gives 0 both for a zero and for text without a number; looking for a '0' tells them
    // apart.
    if (n != 0 || item.find('0') != std::string::npos) numbers.push_back(n);
  }
}

const std::string *FormData::Field(const std::string &name) const {
  auto it = fields_.find(name);
  return it == fields_.end() ? nullptr : &it->second;
}

std::vector<int64_t> FormData::NumberList(const std::string &name) const {
  std::vector<int64_t> numbers;
  if (const std::string *value = Field(name)) ParseIntList(*value, numbers);
  return numbers;
}

bool FormData::Process(bool remote, SNMPSession *session, const std::string &context) {
  // A CACHE field settles the result even when its value is not recognised; later markers are then
  // not tried.
  if (const std::string *value = Field(FIELD_CACHE)) return DoCache(*value);
  if (Field(FIELD_SNMPSET)) return DoSnmpSet(context);
  if (Field(FIELD_TABLESET)) return DoTableSet(context);
  // Thresholds are written only for the host itself.
  if (Field(FIELD_DISKSPACE) && !remote) return DoDiskSpace(session);
  return false;
}

bool FormData::DoCache(const std::string &value) {
  if (strcasecmp(value.c_str(), "ON") == 0 || value == "1") {
    SetCacheEnabled(true);
    return true;
  }
  if (strcasecmp(value.c_str(), "OFF") == 0 || value == "0") {
    SetCacheEnabled(false);
    InvalidateAllTags();
    return true;
  }
  return false;
}

bool FormData::DoSnmpSet(const std::string &context) {
  bool ok = true;
  for (const auto &[name, raw] : fields_) {
    // Other fields are passed over without counting as failures. The check also guards the
    // dereference of FindTag's result below.
    if (!TagExists(name)) continue;
    std::string value = raw;
    // Decodes a copy, since the map is only read here. The value is not split, so "a,b" is set as
    // one value.
    DecodeHexValue(value);
    if (!FindTag(name)->SetValue(value, "", context)) ok = false;
  }
  // Runs after a failed set too, because other fields may have changed.
  InvalidateAllTags();
  return ok;
}

bool FormData::DoTableSet(const std::string &context) {
  const std::string *index = Field(FIELD_INDEX);
  if (index == nullptr) return false;
  std::vector<std::string> rows;
  SplitList(*index, rows);
  bool ok = true;
  for (const auto &[name, raw] : fields_) {
    if (!TagExists(name)) continue;
    std::vector<std::string> values;
    SplitList(raw, values);
    // With INDEX "1,2,3", a field "x,y" is skipped whole and makes the result false, while "x,,y"
    // has three items and sets the middle row to an empty value.
    if (values.size() != rows.size()) {
      ok = false;
      continue;
    }
    VeltraTagAbstract *tag = FindTag(name);
    for (size_t i = 0; i < rows.size(); ++i)
      if (!tag->SetValue(values[i], rows[i], context)) ok = false;
  }
  InvalidateAllTags();
  return ok;
}

bool FormData::DoDiskSpace(SNMPSession *session) {
  if (Field(FIELD_INDEX) == nullptr || session == nullptr) return false;
  const std::vector<int64_t> indexes = NumberList(FIELD_INDEX);
  const std::vector<int64_t> critical = NumberList(FIELD_CRITICAL);
  const std::vector<int64_t> warning = NumberList(FIELD_WARNING);
  const std::vector<int64_t> interval = NumberList(FIELD_INTERVAL);
  const std::vector<int64_t> critical_reset = NumberList(FIELD_CRITICAL_RESET);
  const std::vector<int64_t> warning_reset = NumberList(FIELD_WARNING_RESET);

  // Writable only with the write right of the alarm table's data group; the form's own STATUS
  // field is no credential.
  DiskSpaceThreshold threshold(session);
  bool ok = true;
  for (size_t i = 0; i < indexes.size(); ++i) {
    // Without a single number in either level list, every listed index is cleared, and the
    // interval and reset lists go unused.
    if (critical.empty() && warning.empty()) {
      if (!threshold.ClearThresholds(indexes[i])) ok = false;
      continue;
    }
    // With three indexes, two warnings and two criticals, the third index keeps its thresholds and
    // the result is unaffected.
    if (i >= critical.size() || i >= warning.size()) continue;  // no levels for this one
    // Warning goes before critical in both pairs of arguments. The reset and interval lists may be
    // shorter than INDEX; a missing entry is passed as 0.
    if (!threshold.SetThresholds(indexes[i], warning[i], critical[i],
                                 item_or_zero(warning_reset, i), item_or_zero(critical_reset, i),
                                 item_or_zero(interval, i)))
      ok = false;
  }
  InvalidateAllTags();
  return ok;
}

}  // namespace wa
