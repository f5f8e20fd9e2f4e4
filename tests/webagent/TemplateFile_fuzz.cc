// Templates from outside the tokenizer's expectations: every token is a name (no '>' in it,
// no mode suffix left), and the page holds every byte but those of the tags returned.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/fuzz_file.h"
#include "webagent/HTMLFile.h"
#include "webagent/TemplateFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *path = sbxtest::fuzz_input_file(data, size);
  static const std::string page_path = std::string(path) + ".htm";
  wa::TemplateFile::SetInScript(false);
  size_t token_bytes = 0;
  {
    wa::HTMLFile page(page_path);
    wa::TemplateFile tmpl(path);
    for (std::string t = tmpl.NextToken(page); !t.empty(); t = tmpl.NextToken(page)) {
      if (t.find('>') != std::string::npos || t.size() > 1021) std::abort();
      // "<!", the name (with a suffix that was cut), and at most one '>'.
      token_bytes += t.size() + (tmpl.GetTagMode() == 1 ? 4 : tmpl.GetTagMode() == 2 ? 7 : 0);
    }
  }
  std::string page = sbxtest::read_file(page_path);
  if (page.size() > size || page.size() + token_bytes > size) std::abort();
  return 0;
}
