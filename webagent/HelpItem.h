// One entry of a component's help list: its text from its "<li>" on, named by its param element.
#pragma once

#include <string>

namespace wa {

class HelpItem {
 public:
  // Names the item from its text and puts relative_dir in front of its local links.
  HelpItem(const std::string &text, const std::string &relative_dir);

  const std::string &GetName() const { return name_; }
  const std::string &GetLink() const { return text_; }

  // The value of the first param element carrying name="Name" and a value; "" when none.
  static std::string ParseParam(const std::string &text);
  // Inserts dir at the start of the value of every param element carrying name="Local".
  void RelocateLink(const std::string &dir);

  // Items are ordered by name alone, byte by byte.
  bool operator==(const HelpItem &o) const { return name_ == o.name_; }
  bool operator<(const HelpItem &o) const { return name_ < o.name_; }

 private:
  std::string name_;
  std::string text_;
};

}  // namespace wa
