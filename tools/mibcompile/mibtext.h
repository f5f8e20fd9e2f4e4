// The readable MIB text of data/VltWebMib.txt and its compiled form.
//
// A text line names one node: its name and its whole dotted OID; "#" starts a comment and blank
// lines are skipped. The first node is the root (a one-arc OID); every other node's parent, the
// node one arc shorter, comes before it. Names and OIDs are unique.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace mibc {

struct TextNode {
  std::string name;
  std::vector<uint32_t> oid;
  int line = 0;                  // where the text names it
  std::vector<size_t> children;  // indexes into the node list, ascending sub-id
};

// Reads the whole text into nodes (nodes[0] the root). False with "line N: why" in err.
[[nodiscard]] bool parse_mib_text(std::istream &in, std::vector<TextNode> &nodes, std::string &err);

// The compiled file: the root's subtree as pre-order node records.
std::string encode_mib_tree(const std::vector<TextNode> &nodes);

}  // namespace mibc
