// A form posted back to one of the agent's pages, and the one action it names: the data cache
// switch (CACHE), SETs of single values (SNMPSET), SETs of table cells (TABLESET), or the
// disk-space alarm thresholds (DISKSPACE).
//
// The page road builds one for a posted body and calls Process before rendering; on false it
// sends the post error page. It runs under the page mutex, like everything that touches tags.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wa {

class SNMPSession;

// The first two characters of text as hexadecimal digits; any other character, and a missing
// one, counts as 0.
unsigned char HexPairToByte(const std::string &text);

class FormData {
 public:
  // Parses the body.
  explicit FormData(const std::string &body);
  virtual ~FormData();
  FormData(const FormData &) = delete;
  FormData &operator=(const FormData &) = delete;

  // Runs the first action the form names, in the order CACHE, SNMPSET, TABLESET and DISKSPACE
  // (the last never for a remote request); false without one. The context goes unchanged to
  // the tags' SetValue.
  bool Process(bool remote, SNMPSession *session, const std::string &context);

  // "ON" (any case) or "1" turns caching on, "OFF" (any case) or "0" turns it off and drops
  // every tag's cached data; false for any other value.
  bool DoCache(const std::string &value);
  // Sets every field that names a tag to its (hexadecimal-decoded) value; false when one set
  // failed, the others being set all the same. Drops every tag's cached data.
  bool DoSnmpSet(const std::string &context);
  // Sets the cells of the rows listed in INDEX from every field that names a tag and lists as
  // many values; false without INDEX, for a failed set, or for a field whose count differs
  // (nothing of that field is set). Drops every tag's cached data.
  bool DoTableSet(const std::string &context);
  // The disk-space thresholds of the file systems listed in INDEX; false without INDEX or a
  // session, and when one file system's change failed. Drops every tag's cached data.
  bool DoDiskSpace(SNMPSession *session);

  // Fills the fields: the body split raw at '&' and at each item's first '=', each name and value
  // decoded once and trimmed; items with an empty name or value are skipped, and the first item
  // of a name wins.
  void Parse(const std::string &body);

  // White space off both ends.
  static void Trim(std::string &text);
  // A value made only of groups "0x" (or "0X") and two hexadecimal digits becomes the bytes of
  // its groups; any other value stays as it is.
  static void DecodeHexValue(std::string &text);
  // The items of a comma list, empty ones included, each through DecodeHexValue.
  static void SplitList(const std::string &text, std::vector<std::string> &items);
  // The numbers of a comma list, read as signed decimals: an item is kept when its number is
  // not 0 or it holds a '0' ("5,abc,0,,7" gives 5, 0, 7).
  static void ParseIntList(const std::string &text, std::vector<int64_t> &numbers);

  // The value of a field; null when the form has none of that name.
  const std::string *Field(const std::string &name) const;
  const std::map<std::string, std::string> &Fields() const { return fields_; }

 private:
  // The numbers of a field; empty when the form has none.
  std::vector<int64_t> NumberList(const std::string &name) const;

  std::map<std::string, std::string> fields_;  // by name, byte-wise
};

}  // namespace wa
