/*
 * Turns the text into a flat node vector linked by child indexes, then writes that tree out as
 * binary records. Parsing makes one pass, checking each line against the nodes before it, and
 * sorts the child lists once everything is read. Encoding starts at nodes[0] and follows those
 * lists, so it relies on a vector that parsing accepted.
 */
#include "tools/mibcompile/mibtext.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "webagent/MIBRecord.h"

namespace mibc {

namespace {

// Dotted decimal into arcs; false for an empty arc, a non-digit or an arc above 2^32-1.
bool parse_oid(const std::string &text, std::vector<uint32_t> &oid) {
  oid.clear();
  size_t at = 0;
  while (true) {
    size_t end = text.find('.', at);
    if (end == std::string::npos) end = text.size();
    // Also catches a trailing dot: for "1." the second round starts at the end of the text.
    if (end == at) return false;
    uint64_t v = 0;
    for (size_t i = at; i < end; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      v = v * 10 + uint64_t(text[i] - '0');
      // Checked at each digit, so v * 10 + 9 cannot overflow 64 bits; 4294967295 passes,
      // 4294967296 fails.
      if (v > UINT32_MAX) return false;
    }
    oid.push_back(uint32_t(v));
    if (end == text.size()) return true;
    at = end + 1;
  }
}

std::string line_error(int line, const std::string &why) {
  return "line " + std::to_string(line) + ": " + why;
}

// Appends header, unterminated name, then each child's subtree. Every child is one arc longer than
// its parent, so MIB_DEPTH_MAX bounds the recursion.
void encode_node(const std::vector<TextNode> &nodes, size_t at, std::string &out) {
  const TextNode &n = nodes[at];
  wa::MIBRecordHeader h{};
  h.reserved0.set(0);
  h.child_count.set(uint32_t(n.children.size()));
  h.name_length.set(uint32_t(n.name.size()));
  h.reserved1.set(0);
  h.sub_id.set(n.oid.back());
  out.append(reinterpret_cast<const char *>(&h), sizeof h);
  out += n.name;
  for (size_t c : n.children) encode_node(nodes, c, out);
}

}  // namespace

bool parse_mib_text(std::istream &in, std::vector<TextNode> &nodes, std::string &err) {
  nodes.clear();
  std::map<std::vector<uint32_t>, size_t> by_oid;
  std::map<std::string, int> names;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    text = text.substr(0, text.find('#'));
    std::istringstream words(text);
    std::string name, dotted, extra;
    if (!(words >> name)) continue;
    if (!(words >> dotted) || (words >> extra)) {
      err = line_error(line, "expected a name and a dotted OID");
      return false;
    }
    if (name.size() > wa::MIB_NAME_MAX) {
      err = line_error(line, "name longer than " + std::to_string(wa::MIB_NAME_MAX));
      return false;
    }
    TextNode node{name, {}, line, {}};
    if (!parse_oid(dotted, node.oid)) {
      err = line_error(line, "bad OID " + dotted);
      return false;
    }
    if (node.oid.size() > wa::MIB_DEPTH_MAX) {
      err = line_error(line, "OID longer than " + std::to_string(wa::MIB_DEPTH_MAX) + " arcs");
      return false;
    }
    if (auto seen = names.find(name); seen != names.end()) {
      err = line_error(line, name + " already named on line " + std::to_string(seen->second));
      return false;
    }
    if (by_oid.count(node.oid) != 0) {
      err = line_error(line, dotted + " already named by " + nodes[by_oid[node.oid]].name);
      return false;
    }
    // Both sides must agree: the first node has one arc, later ones more, so the parent OID below
    // is never empty.
    if (nodes.empty() != (node.oid.size() == 1)) {
      err = line_error(line, nodes.empty() ? "the first node must be the root (one arc)"
                                           : "a second root " + dotted);
      return false;
    }
    size_t at = nodes.size();
    if (!nodes.empty()) {
      // For 1.3.6 this looks up 1.3.
      std::vector<uint32_t> parent(node.oid.begin(), node.oid.end() - 1);
      auto p = by_oid.find(parent);
      if (p == by_oid.end()) {
        err = line_error(line, "no parent listed before " + name);
        return false;
      }
      // Links are indexes because push_back may move the nodes; at is the slot this node takes
      // below.
      nodes[p->second].children.push_back(at);
    }
    names[name] = line;
    // Copies the OID, so it must come before the move.
    by_oid[node.oid] = at;
    nodes.push_back(std::move(node));
  }
  if (nodes.empty()) {
    err = "no nodes";
    return false;
  }
  // Siblings differ only in their last arc, and unique OIDs leave no ties.
  for (TextNode &n : nodes)
    std::sort(n.children.begin(), n.children.end(),
              [&](size_t a, size_t b) { return nodes[a].oid.back() < nodes[b].oid.back(); });
  return true;
}

std::string encode_mib_tree(const std::vector<TextNode> &nodes) {
  std::string out;
  if (!nodes.empty()) encode_node(nodes, 0, out);
  return out;
}

}  // namespace mibc
