// sbxmibcompile - compile a MIB text into the web agent's node records
//
// SYNOPSIS
//   sbxmibcompile [-h] text-file bin-file
//
// Reads the readable MIB tree (one "name dotted-OID" line per node, see data/VltWebMib.txt) and
// writes its compiled form, the pre-order node records that the web agent binds into page tags.
// The build runs it on data/VltWebMib.txt to make VltWebMib.bin. The output appears whole or
// not at all: it is written beside its final name and renamed.
//
// OPTIONS
//   -h  usage
//
// EXIT STATUS
//   0 written, 1 the text is wrong ("file: line N: why" on standard error) or the output could
//   not be written, 2 usage.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/mibcompile/mibtext.h"

namespace {

void usage(FILE *out) { std::fprintf(out, "usage: sbxmibcompile [-h] text-file bin-file\n"); }

bool write_whole(const std::string &path, const std::string &bytes) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "sbxmibcompile: cannot write %s\n", tmp.c_str());
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    std::fprintf(stderr, "sbxmibcompile: rename %s: %s\n", path.c_str(), std::strerror(err));
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  for (int opt; (opt = getopt(argc, argv, "h")) != -1;) {
    usage(opt == 'h' ? stdout : stderr);
    return opt == 'h' ? 0 : 2;
  }
  if (argc - optind != 2) {
    usage(stderr);
    return 2;
  }
  const char *text_path = argv[optind], *bin_path = argv[optind + 1];

  std::ifstream text(text_path);
  if (!text) {
    std::fprintf(stderr, "sbxmibcompile: cannot read %s\n", text_path);
    return 1;
  }
  std::vector<mibc::TextNode> nodes;
  std::string err;
  if (!mibc::parse_mib_text(text, nodes, err)) {
    std::fprintf(stderr, "%s: %s\n", text_path, err.c_str());
    return 1;
  }
  return write_whole(bin_path, mibc::encode_mib_tree(nodes)) ? 0 : 1;
}
