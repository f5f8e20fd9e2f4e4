// Compiled MIB files and the binding of their nodes into page tags and data items.
//
// A file (record format in MIBRecord.h) is read into a tree of MIBNodes, which classifies
// itself: leaves are scalars, a node whose only child has only leaves is a table (the child its
// entry, the leaves its columns), a node with at least two leaves and only leaves and tables
// below it is a struct. Binding makes a leaf tag over a scalar item for every scalar, a struct
// tag over the leaf tags of a struct's leaves, and a table tag over one column tag (and column
// item) per column, named after the entry. The first definition of a name wins; later ones are
// skipped. The tree lives only while its file is loaded; the tags live in the tag registry.
//
// InitializeData builds everything at start-up, before the server accepts requests, on one
// thread; UninitializeData tears it down at shutdown.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "webagent/SnmpVarBind.h"

namespace wa {

class DataGroup;

class MIBNode {
 public:
  enum Kind { PLAIN = 0, LEAF = 1, TABLE = 2, COLUMN = 3, ENTRY = 4, STRUCT = 5 };

  ~MIBNode();
  MIBNode(const MIBNode &) = delete;
  MIBNode &operator=(const MIBNode &) = delete;

  // Loads and binds directory + file; a file that cannot be opened is skipped silently. A
  // truncated or damaged file raises file_error "Error reading MIB file." (tags bound from
  // earlier files stay).
  static void LoadMibFile(const std::string &directory, const std::string &file);
  // The same for a file's bytes in a stream (read from its position to its end).
  static void LoadMibStream(std::istream &in);
  // Reads a whole tree from the stream and classifies it (file_error as above).
  static std::unique_ptr<MIBNode> ReadTree(std::istream &in);
  // Binds the node and its subtree; new items and struct and table tags get the group.
  static void Bind(const MIBNode &node, DataGroup *group);

  // The sub-ids from the root down to this node, and the same in dotted decimal.
  SnmpOid GetOid() const;
  std::string GetOidString() const;
  uint32_t GetChildCount() const { return uint32_t(children_.size()); }
  const MIBNode *GetChild(uint32_t i) const { return children_[i].get(); }
  const MIBNode *GetParent() const { return parent_; }
  const std::string &GetName() const { return name_; }
  uint32_t GetSubId() const { return sub_id_; }
  Kind GetKind() const { return kind_; }

 private:
  struct Reader;

  MIBNode(Reader &reader, MIBNode *parent);
  void ReadChildren(Reader &reader);
  void Classify();

  static void BindStruct(const MIBNode &node, DataGroup *group);
  static void BindEntry(const MIBNode &node, DataGroup *group);

  std::vector<std::unique_ptr<MIBNode>> children_;
  uint32_t child_count_ = 0;  // as the record says; children_ fills up to it
  uint32_t sub_id_ = 0;
  std::string name_;
  Kind kind_ = LEAF;
  MIBNode *parent_;  // not owned; null for the root
  uint32_t depth_;   // 1 for the root
};

// Builds the components, the data groups, and the tags and items of every compiled MIB file for
// the root directory (such as "/opt/veltra"): root/webagent/VltWebMib.bin first, then each
// component's CompiledMib, then every other *mib.bin of root/webagent.
void InitializeData(const std::string &root);
// Deletes every tag (with its item) and every data group.
void UninitializeData();
bool IsTagRegistered(const std::string &name);

}  // namespace wa
