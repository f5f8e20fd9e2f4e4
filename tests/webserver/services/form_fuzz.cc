// Templates and queries from outside: the tokenizer over the bytes in memory, then a whole
// render with tag rows, includes, parameters and translations. The input's first line is the
// query, the rest the template. Tokens must give back the input; request text must never come
// out as markup.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/webserver/services/form_fixture.h"
#include "webserver/services/form.h"
#include "webserver/services/formtoken.h"

namespace {

using namespace wssvc;

struct MemorySource {
  const std::string &text;
  size_t at = 0;
  int getc() { return at < text.size() ? static_cast<unsigned char>(text[at++]) : -1; }
  void ungetc(int c) {
    if (at > 0 && static_cast<unsigned char>(text[at - 1]) == c) at--;
  }
};

uint32_t echo(void *ctx, wscore::WBSOPrintFn print, time_t) {
  const char *a = GetFormTagArgument(ctx);
  print(ctx, "%s", a ? a : "");  // template text: rendered again, and bounded by the depth
  return 0;
}
uint32_t marker(void *ctx, wscore::WBSOPrintFn print, time_t) {
  print(ctx, "<b>m</b>");
  return 1;
}
const WBSOHtmlTag TAGS[] = {{"Echo", echo}, {"Mark", marker}, {nullptr, nullptr}};

// One scratch root for the run, removed with its files at exit.
wssvctest::FormFixture &fixture() {
  static wssvctest::FormFixture f;
  static bool written = [] {
    f.write("ext/inc.frm", "[<!.Mark>]");
    f.write("ext/eng/page.fmg", "<!=Title>T<!.Mark><!/Title>");
    return true;
  }();
  (void)written;
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size > 20000 ? 20000 : size);
  if (input.find('\0') == std::string::npos) {
    MemorySource src{input};
    std::string again;
    char token[64];
    int n;
    while ((n = read_form_token(src, token, sizeof token)) > 0) {
      if (static_cast<size_t>(n) > sizeof token || strlen(token) >= sizeof token) std::abort();
      again += token;
    }
    if (again != input) std::abort();
  }
  size_t eol = input.find('\n');
  std::string query = eol == std::string::npos ? input : input.substr(0, eol);
  std::string tmpl = eol == std::string::npos ? "" : input.substr(eol + 1);
  wssvctest::FormFixture &f = fixture();
  f.write("ext/page.frm", tmpl);
  {
    FormRequest form;
    f.setup(&form, query, (size & 1) ? "ENG" : "");
    (void)f.render_with(&form, "page.frm", TAGS);
  }
  f.reset();
  // Text and parameter tags only: whatever the query holds, the page holds no markup.
  std::string plain;
  for (char c : tmpl)
    if (c != '<' && c != '>') plain += c;
  FormData items = parse_form_data(query.data(), query.size());
  for (size_t i = 0; i < items.Items.size() && i < 3; i++) {
    const std::string &name = items.Items[i].first;
    if (name.find_first_of("<>=\r\n") == std::string::npos) plain += "<!^" + name + ">";
  }
  f.write("ext/page.frm", plain);
  {
    FormRequest form;
    f.setup(&form, query);
    std::string page = f.render_with(&form, "page.frm", TAGS);
    if (page.find('<') != std::string::npos) std::abort();
  }
  f.reset();
  return 0;
}
