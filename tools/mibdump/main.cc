// sbxmibdump - list the page tags that compiled MIB files bind
//
// SYNOPSIS
//   sbxmibdump [-h] directory [file ...]
//
// Binds the compiled MIB files of a web-agent directory as the web agent does at start-up and
// lists every tag in name order, one line each: its kind (leaf, column, struct, table), its name,
// the OID of its node (a scalar's instance is that OID followed by 0) and its data group. The
// groups come from directory/webagent.ini (the Default group and its listed groups) and the
// directory's *.dgp files; the ini files of components are not read. Without files it binds
// directory/VltWebMib.bin.
//
// OPTIONS
//   -h  usage
//
// EXIT STATUS
//   0 listed, 1 a file is missing or damaged, 2 usage.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "webagent/DataGroup.h"
#include "webagent/DataGroupLoader.h"
#include "webagent/MIBMgmtDataAbstract.h"
#include "webagent/MIBNode.h"
#include "webagent/MessageTable.h"
#include "webagent/TagRegistry.h"
#include "webagent/VltLeafTag.h"
#include "webagent/VltStructTag.h"
#include "webagent/VltTableLeafTag.h"
#include "webagent/VltTableTag.h"

namespace {

void usage(FILE *out) { std::fprintf(out, "usage: sbxmibdump [-h] directory [file ...]\n"); }

std::string dotted(const wa::SnmpOid &oid, size_t drop) {
  std::string text;
  for (size_t i = 0; i + drop < oid.size(); ++i) text += (i ? "." : "") + std::to_string(oid[i]);
  return text;
}

// An item's node: its OID without the final 0; a struct's or an entry's: a member's OID without
// the member's sub-id and the final 0.
std::string item_node(const wa::MgmtDataAbstract *item, size_t drop) {
  auto *mib = dynamic_cast<const wa::MIBMgmtDataAbstract *>(item);
  return mib == nullptr ? "-" : dotted(mib->GetOid(), drop);
}

std::string group_name(const wa::DataGroup *group) {
  return group == nullptr ? "-" : group->GetName();
}

void list(wa::VeltraTagAbstract *tag) {
  const char *kind = "other";
  std::string oid = "-", group = "-";
  if (auto *s = dynamic_cast<wa::VltStructTag *>(tag)) {
    kind = "struct";
    if (!s->GetMembers().empty()) oid = item_node(s->GetMembers()[0]->GetItem(), 2);
    group = group_name(s->GetDataGroup());
  } else if (auto *t = dynamic_cast<wa::VltTableTag *>(tag)) {
    kind = "table";
    if (!t->GetColumns().empty()) oid = item_node(t->GetColumns()[0]->GetItem(), 2);
    group = group_name(t->GetDataGroup());
  } else if (auto *leaf = dynamic_cast<wa::VltLeafTagAbstract *>(tag)) {
    kind = dynamic_cast<wa::VltTableLeafTag *>(tag) != nullptr ? "column" : "leaf";
    oid = item_node(leaf->GetItem(), 1);
    group = group_name(leaf->GetItem()->GetDataGroup());
  }
  std::printf("%-6s %-32s %-36s %s\n", kind, tag->GetName().c_str(), oid.c_str(), group.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  for (int opt; (opt = getopt(argc, argv, "h")) != -1;) {
    usage(opt == 'h' ? stdout : stderr);
    return opt == 'h' ? 0 : 2;
  }
  if (argc - optind < 1) {
    usage(stderr);
    return 2;
  }
  std::string dir = argv[optind];
  if (dir.back() != '/') dir += '/';
  std::vector<std::string> files(argv + optind + 1, argv + argc);
  if (files.empty()) files.push_back(wa::LoadString2(wa::IDS_VELTRA_MIB_BIN));

  for (const std::string &f : files)
    if (access((dir + f).c_str(), R_OK) != 0) {
      std::fprintf(stderr, "sbxmibdump: cannot read %s%s\n", dir.c_str(), f.c_str());
      return 1;
    }
  try {
    wa::DataGroupLoader loader(dir, wa::AssignTagGroup);
    for (const std::string &f : files) wa::MIBNode::LoadMibFile(dir, f);
    wa::DataGroup::LoadAll(loader);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "sbxmibdump: %s\n", e.what());
    return 1;
  }
  for (wa::VeltraTagAbstract *t = wa::FirstTag(); t != nullptr; t = wa::NextTag(t->GetName()))
    list(t);
  wa::DeleteAllTags();
  wa::DataGroup::DeleteAll();
  return 0;
}
