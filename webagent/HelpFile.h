// One component's help list (contents or index): the text before the list, its items and the
// text from the list's end on; read from a file, merged with others, written back.
//
// Problems become notes in the start-up log: an unreadable file gives an empty help file, a
// file whose list cannot be followed keeps the items read so far.
#pragma once

#include <list>
#include <string>

#include "webagent/HelpItem.h"

namespace wa {

class HelpFile {
 public:
  explicit HelpFile(const std::string &path);

  void Parse(const std::string &path);
  // Merges other's items (both lists in name order) into this one in name order, this file's
  // first among equal names; other is left without items.
  void MergeByName(HelpFile &other);
  // Moves other's items behind this file's.
  void Append(HelpFile &other);
  // The header, a line end, each item and a line end, the footer and a line end. The file's
  // directory is made (mode 0700) when missing.
  void Write(const std::string &path) const;

  const std::string &GetHeader() const { return header_; }
  const std::string &GetFooter() const { return footer_; }
  const std::list<HelpItem> &GetItems() const { return items_; }
  // The component's directory name below "webagent" (e.g. "disk/help"), "" when the path has
  // none.
  const std::string &GetDirectoryName() const { return directory_name_; }

 private:
  std::string header_;
  std::string footer_;
  std::list<HelpItem> items_;
  std::string directory_name_;
};

}  // namespace wa
