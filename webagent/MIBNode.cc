/*
 * Parses a pre-order stream of records into a tree, then walks the tree to create tags and data
 * items. The constructor reads a node's own record and ReadChildren its subtree, classifying from
 * the bottom up; Bind then runs from the top down over the finished kinds. A file is parsed whole
 * before any tag is made from it, so a damaged one binds nothing. InitializeData sets the order of
 * the files, and with it which definition of a name wins.
 */
#include "webagent/MIBNode.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <utility>

#include "webagent/Component.h"
#include "webagent/DataGroup.h"
#include "webagent/DataGroupLoader.h"
#include "webagent/Errors.h"
#include "webagent/MIBMgmtDataItem.h"
#include "webagent/MIBMgmtDataTable.h"
#include "webagent/MIBRecord.h"
#include "webagent/MessageTable.h"
#include "webagent/TagRegistry.h"
#include "webagent/UnixDef.h"
#include "webagent/UnknownTag.h"
#include "webagent/VltLeafTag.h"
#include "webagent/VltStructTag.h"
#include "webagent/VltTableLeafTag.h"
#include "webagent/VltTableTag.h"

namespace wa {

// The stream of the file being read and the bytes it has left, against which every length and
// count of a record is checked before anything is read or kept.
struct MIBNode::Reader {
  std::istream &in;
  uint64_t left;

  explicit Reader(std::istream &stream) : in(stream), left(UINT64_MAX) {
    std::streampos start = in.tellg();
    if (start == std::streampos(-1) || !in.seekg(0, std::ios::end)) {
      in.clear();
      return;  // not seekable: the reads themselves still stop at the end
    }
    std::streampos end = in.tellg();
    in.seekg(start);
    if (end >= start) left = uint64_t(end - start);
  }

  [[noreturn]] static void damaged(int line) {
    ThrowFileError(IDS_MIB_BIN_READ_ERROR, line, "MIBNode");
  }

  void read(char *to, uint64_t n, int line) {
    // Testing n against left first makes a bad length fail before the stream is touched. An n of 0
    // passes, so an empty name is accepted.
    if (!in.good() || n > left) damaged(line);
    in.read(to, std::streamsize(n));
    if (uint64_t(in.gcount()) != n) damaged(line);
    left -= n;
  }
};

MIBNode::MIBNode(Reader &reader, MIBNode *parent)
    : parent_(parent), depth_(parent == nullptr ? 1 : parent->depth_ + 1) {
  // This also bounds the recursion of ReadChildren and Bind: a record at depth 129 is refused
  // before it is read.
  if (depth_ > MIB_DEPTH_MAX) Reader::damaged(__LINE__);
  MIBRecordHeader header;
  reader.read(reinterpret_cast<char *>(&header), sizeof header, __LINE__);
  uint32_t length = header.name_length.get();
  // Checked before the resize, because left gives no real bound on a stream that cannot seek.
  if (length > MIB_NAME_MAX) Reader::damaged(__LINE__);
  name_.resize(length);
  reader.read(name_.data(), length, __LINE__);
  child_count_ = header.child_count.get();
  // Every child takes a whole header at least: a larger count cannot be in the file.
  if (child_count_ > reader.left / sizeof(MIBRecordHeader)) Reader::damaged(__LINE__);
  sub_id_ = header.sub_id.get();
  // Provisional: Classify may change it once the children, and later the parent, are complete.
  kind_ = child_count_ == 0 ? LEAF : PLAIN;
}

MIBNode::~MIBNode() = default;

void MIBNode::ReadChildren(Reader &reader) {
  for (uint32_t i = 0; i < child_count_; ++i) {
    children_.push_back(std::unique_ptr<MIBNode>(new MIBNode(reader, this)));
    // The child's whole subtree must be consumed before the next sibling's record, as the file is
    // in pre-order.
    children_.back()->ReadChildren(reader);
  }
  // Runs after the loop because the rules look at the kinds the children have already been given.
  Classify();
}

void MIBNode::Classify() {
  if (children_.size() == 1) {
    MIBNode &entry = *children_[0];
    // all_of is true for an empty range, so without the first test a node with a single leaf would
    // become a table.
    bool columns =
        !entry.children_.empty() && std::all_of(entry.children_.begin(), entry.children_.end(),
                                                [](const auto &c) { return c->kind_ == LEAF; });
    if (columns) {
      kind_ = TABLE;
      // Overwrites the kind the entry gave itself earlier: with two leaf columns it was STRUCT,
      // with one it was PLAIN.
      entry.kind_ = ENTRY;
      for (auto &c : entry.children_) c->kind_ = COLUMN;
    }
  } else if (children_.size() >= 2) {
    size_t leaves = 0;
    bool only_leaves_and_tables = true;
    for (const auto &c : children_) {
      leaves += c->kind_ == LEAF;
      only_leaves_and_tables &= c->kind_ == LEAF || c->kind_ == TABLE;
    }
    // Two leaves and a table make a STRUCT; one leaf and two tables stay PLAIN.
    kind_ = only_leaves_and_tables && leaves >= 2 ? STRUCT : PLAIN;
  }
}

std::unique_ptr<MIBNode> MIBNode::ReadTree(std::istream &in) {
  Reader reader(in);
  // The constructor is private, so make_unique cannot call it.
  std::unique_ptr<MIBNode> root(new MIBNode(reader, nullptr));
  root->ReadChildren(reader);
  return root;
}

void MIBNode::LoadMibStream(std::istream &in) {
  DataGroup *group = DataGroup::Find(LoadString2(IDS_CONFIG_DEFAULT));  // may be absent
  std::unique_ptr<MIBNode> root = ReadTree(in);
  Bind(*root, group);
}

void MIBNode::LoadMibFile(const std::string &directory, const std::string &file) {
  // The two parts are joined as they stand, so directory must end with a slash.
  std::ifstream in(directory + file, std::ios::binary);
  if (!in.is_open()) return;
  LoadMibStream(in);
}

SnmpOid MIBNode::GetOid() const {
  SnmpOid oid;
  // Climbs to the root, so the ids arrive reversed: 6, 3, 1 is turned into 1, 3, 6 below.
  for (const MIBNode *n = this; n != nullptr; n = n->parent_) oid.push_back(n->sub_id_);
  std::reverse(oid.begin(), oid.end());
  return oid;
}

std::string MIBNode::GetOidString() const {
  std::string text;
  for (uint32_t id : GetOid()) text += (text.empty() ? "" : ".") + std::to_string(id);
  return text;
}

void MIBNode::BindStruct(const MIBNode &node, DataGroup *group) {
  std::vector<VltLeafTag *> members;
  for (const auto &c : node.children_) {
    // Tables among the children are skipped here and reached by the recursion in Bind.
    if (c->kind_ != LEAF || TagExists(c->name_)) continue;
    // Every tag registers itself when made; the registry owns it.
    members.push_back(new VltLeafTag(
        c->name_, std::make_unique<MIBMgmtDataItem>(c->sub_id_, node.GetOid(), group)));
  }
  if (!TagExists(node.name_)) {
    new VltStructTag(node.name_, std::move(members), group);
    return;
  }
  // A name taken by a tag of another kind keeps that tag; the new leaves stay tags of their own.
  if (auto *existing = dynamic_cast<VltStructTag *>(FindTag(node.name_)))
    for (VltLeafTag *m : members) existing->AddMember(m);
}

void MIBNode::BindEntry(const MIBNode &node, DataGroup *group) {
  std::vector<VltTableLeafTag *> columns;
  for (const auto &c : node.children_) {
    if (TagExists(c->name_)) continue;
    columns.push_back(new VltTableLeafTag(
        c->name_, std::make_unique<MIBMgmtDataTable>(c->sub_id_, node.GetOid(), group)));
  }
  if (!TagExists(node.name_)) {
    new VltTableTag(node.name_, std::move(columns), group);
    return;
  }
  // A later file can thus add columns to a table tag of the same name.
  if (auto *existing = dynamic_cast<VltTableTag *>(FindTag(node.name_)))
    for (VltTableLeafTag *c : columns) existing->AddColumn(c);
}

// TABLE and COLUMN nodes match no branch: a table is bound through its entry, and columns by
// BindEntry. A leaf below a STRUCT is left out because BindStruct has already dealt with it.
void MIBNode::Bind(const MIBNode &node, DataGroup *group) {
  if (node.kind_ == STRUCT) {
    BindStruct(node, group);
  } else if (node.kind_ == ENTRY) {
    BindEntry(node, group);
  } else if (node.kind_ == LEAF && node.parent_ != nullptr && node.parent_->kind_ != STRUCT &&
             !TagExists(node.name_)) {
    // A root without children binds nothing: a scalar needs a parent OID.
    new VltLeafTag(node.name_,
                   std::make_unique<MIBMgmtDataItem>(node.sub_id_, node.parent_->GetOid(), group));
  }
  for (const auto &c : node.children_) Bind(*c, group);
}

bool IsTagRegistered(const std::string &name) { return TagExists(name); }

void InitializeData(const std::string &root) {
  new UnknownTag();  // registered: the registry owns it
  std::string dir = root + "/" + LoadString2(IDS_ISAPI_SUBDIR) + "/";
  Component::LoadAll(dir);
  DataGroupLoader loader(dir, AssignTagGroup);  // makes "Default" before any item exists
  std::string maker_mib = LoadString2(IDS_VELTRA_MIB_BIN);
  MIBNode::LoadMibFile(dir, maker_mib);
  // Component files come second, so their names yield to the first file's but win over those found
  // by the search below.
  for (Component *c = Component::First(); c != nullptr; c = Component::Next())
    if (!c->GetMib().empty()) MIBNode::LoadMibFile(Component::GetPath(), c->GetMib());
  FindData found;
  FindHandle search = FindFirstFile(dir + LoadString2(IDS_MIB_BIN), found);
  // FindNextFile returns 0 while there is another match. The file loaded first is left out,
  // ignoring case; a component's file that matches is read again but binds nothing new, as its
  // names are taken.
  for (bool more = search.valid(); more; more = FindNextFile(search, found) == 0)
    if (stricmp(found.name, maker_mib.c_str()) != 0) MIBNode::LoadMibFile(dir, found.name);
  FindClose(search);
  // Comes after all binding, so the tags exist by the time the loader, which holds AssignTagGroup,
  // is used.
  DataGroup::LoadAll(loader);
}

void UninitializeData() {
  // Tags go first, because their items hold unowned pointers to the groups.
  DeleteAllTags();
  DataGroup::DeleteAll();
}

}  // namespace wa
