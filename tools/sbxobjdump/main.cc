// sbxobjdump - print registry object files
//
// SYNOPSIS
//   sbxobjdump [-h] [file ...]
//
// Reads each file as a registry object record and prints its names, items and values. Without
// files it prints every object below the registry root (root/group/object), sorted by path.
//
// OPTIONS
//   -h  usage
//
// FILES
//   $SBX_ROOT/var/spool/veltra/foundation/registry
//
// EXIT STATUS
//   0 every file was read, 1 some file was missing or not a record, 2 usage.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/log.h"
#include "runtime/obj.h"
#include "runtime/paths.h"
#include "runtime/regtree.h"

namespace {

void usage(FILE *out) { std::fprintf(out, "usage: sbxobjdump [-h] [file ...]\n"); }

// root/group/object for every group directory of the registry root.
std::vector<std::string> registry_files() {
  std::string root = rt::suite_path(rt::REGISTRY_ROOT);
  std::vector<std::string> files;
  char group[256], object[256];
  DIR *groups = nullptr;
  while (rt::next_dir_entry(root.c_str(), group, sizeof group, &groups) == 0) {
    std::string dir = root + "/" + group;
    struct stat st;
    if (rt::stat_path(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    DIR *objects = nullptr;
    while (rt::next_dir_entry(dir.c_str(), object, sizeof object, &objects) == 0)
      files.push_back(dir + "/" + object);
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char **argv) {
  int opt;
  while ((opt = getopt(argc, argv, "h")) != -1) {
    usage(opt == 'h' ? stdout : stderr);
    return opt == 'h' ? 0 : 2;
  }
  if (rt::agentlog_init(argv[0]) != 0) return 2;

  std::vector<std::string> files(argv + optind, argv + argc);
  if (files.empty()) files = registry_files();

  int status = 0;
  for (const std::string &file : files) {
    rt::obj_header *rec = rt::read_obj_file(file.c_str());
    if (rec == nullptr) {
      rt::agentlog_printf("sbxobjdump: cannot read %s\n", file.c_str());
      status = 1;
      continue;
    }
    rt::dump_obj(stdout, rec, 1);
    std::free(rec);
  }
  return status;
}
