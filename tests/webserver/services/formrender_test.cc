// Templates rendered to exact pages: tags, includes, parameters, translations, recursion.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/webserver/services/form_fixture.h"
#include "webserver/core/user_options.h"
#include "webserver/services/exported_tags.h"
#include "webserver/services/form.h"
#include "webserver/services/registry.h"

namespace {

using namespace wssvc;
using wssvctest::FormFixture;

uint32_t hello(void *ctx, wscore::WBSOPrintFn print, time_t) {
  print(ctx, "hi %s", "<b>");
  return 0;
}
// Handler output is rendered again, so the tag inside it is replaced and the page shows "[hi
// <b>]".
uint32_t nested(void *ctx, wscore::WBSOPrintFn print, time_t) {
  print(ctx, "[<!.Hello>]");
  return 1;
}
// The argument is the text after '=' in the tag, or null when the tag has none.
uint32_t echo(void *ctx, wscore::WBSOPrintFn print, time_t) {
  const char *a = GetFormTagArgument(ctx);
  print(ctx, "(%s)", a ? a : "none");
  return 0;
}
// Each round prints one '+' and names the tag again, so the number of plus signs shows how deep
// the rendering went.
uint32_t loop(void *ctx, wscore::WBSOPrintFn print, time_t) {
  print(ctx, "+<!.Loop>");
  return 0;
}

// Row order matters because a tag may be shortened: "Hel" fits both Hello rows and takes the
// first, while "HelloN" fits only the second. The null row ends the table.
const WBSOHtmlTag TAGS[] = {
    {"Hello", hello}, {"HelloNested", nested}, {"Echo", echo}, {"Loop", loop}, {nullptr, nullptr}};

// A tag with a dot is replaced by its output, while one without a dot stays in the page in front
// of it. An unknown tag follows the same rule with empty output. A value from the query beats the
// default in the tag and is escaped, so it can't bring in markup or tags; a handler's own output
// is not escaped.
TEST(FormRender, TemplatesToExactPages) {
  struct Case {
    std::string tmpl, query, page;
  } cases[] = {
      {"plain a<b i < n\r\n", "", "plain a<b i < n\r\n"},
      {"<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">\r\n<!-- one -->", "",
       "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">\r\n<!-- one -->"},
      {"<!.DOCFORM=x>rest <!DOCVERSION>", "", "rest <!DOCVERSION>"},
      {"<!Nope> <!.Nope=1>", "", "<!Nope> "},
      {"<!.Hello>", "", "hi <b>"},
      {"<!Hello>", "", "<!Hello>hi <b>"},
      {"<!.HelloN>", "", "[hi <b>]"},  // the first row that begins with the name, then its tag
      {"<!.Hel>", "", "hi <b>"},
      {"<!.Echo=abc> <!.Echo>", "", "(abc) (none)"},
      {"<!^Port=2301>", "Port=8080&x=1", "8080"},
      {"<!^Port=2301>", "x=1", "2301"},
      {"<!^Port=2301>", "Port=1&Port=2", "2"},
      {"<!^port>", "PORT=%25d%2541", "%d%41"},  // decoded once
      {"<!^Missing>.", "", "."},
      {"<!^Port>", "Port=<!.StringWorkingSet=HTTPServerVersion>",
       "&lt;!.StringWorkingSet=HTTPServerVersion&gt;"},
      {"<!^x>", "x=<!%23../../../etc/passwd>", "&lt;!#../../../etc/passwd&gt;"},
      {"<!^x>", "x=%3C!.Hello%3E+%22q%22+%27s%27+%26",
       "&lt;!.Hello&gt; &quot;q&quot; &#39;s&#39; &amp;"},
      {"<!^" + std::string(600, 'p') + ">x", "", "x"},
      {"<!=Title>Status<!/Title>", "", "Status"},  // no language: the default text stays
      {"a<!/Other>b", "", "ab"},
  };
  for (const Case &c : cases) {
    // A fresh fixture per case, so no page or request state carries over to the next.
    FormFixture f;
    f.write("ext/page.frm", c.tmpl);
    EXPECT_EQ(f.render("page.frm", c.query, "", TAGS), c.page) << c.tmpl << " ? " << c.query;
  }
}

TEST(FormRender, IncludesStayBelowTheirRootAndRecursionIsCut) {
  FormFixture f;
  f.write("ext/inc.frm", "[<!.Hello>]");
  f.write("secret.frm", "SECRET");
  // The letters between the includes show that a refused include is replaced by a comment and the
  // rest of the template still renders.
  f.write("ext/page.frm", "a<!#inc.frm>b<!#../secret.frm>c<!#/etc/passwd>d");
  std::string page = f.render("page.frm", "", "", TAGS);
  EXPECT_EQ(page,
            "a[hi <b>]b<!-- Error; recursion or other error parsing ../secret.frm -->c"
            "<!-- Error; recursion or other error parsing /etc/passwd -->d");
  // A template that includes itself: the nested include gets the comment, the rest renders.
  f.write("ext/self.frm", "x<!#self.frm>y");
  std::string self = f.url_base() + "/self.frm";
  // The outer 'x' and 'y' appear once each, with the comment in place of the inner include. It
  // names the full path here, while a refused include is named as written in its tag.
  EXPECT_EQ(f.render("self.frm"),
            "x<!-- Error; recursion or other error parsing " + self + " -->y");
  // The result reports the error although a page was written.
  EXPECT_EQ(f.last_result, 1);
  // A handler whose output names its own tag stops at the depth bound.
  f.write("ext/loop.frm", "<!.Loop>");
  std::string looped = f.render("loop.frm", "", "", TAGS);
  // A bound of N must give at least N - 1 plus signs before the error comment.
  EXPECT_EQ(looped.substr(0, FORM_MAX_DEPTH - 1), std::string(FORM_MAX_DEPTH - 1, '+'));
  EXPECT_NE(looped.find("<!-- Error; recursion or other error parsing "), std::string::npos);
  EXPECT_EQ(looped.find("<!.Loop>"), std::string::npos);
}

TEST(FormRender, TranslationsPerLanguageWithEnglishAsFallback) {
  FormFixture f;
  // Three lookups: Title in the message file named after the page, Other, which that file lacks,
  // and Title in msgs.
  f.write("ext/page.frm",
          "<!=Title>Status<!/Title>|<!=Other>Keep<!/Other>|<!=Title=msgs>T<!/Title>");
  // Translations may hold tags, which are rendered in turn. Zed is not asked for by the page and
  // leaves no trace.
  f.write("ext/eng/page.fmg", "<!=Title>State <!.Hello><!/Title><!=Zed>z<!/Zed>");
  // Text outside a block of a message file is ignored, so "junk" must not reach the page.
  f.write("ext/eng/msgs.fmg", "junk<!=Title>From msgs<!/Title>");
  EXPECT_EQ(f.render("page.frm", "", "", TAGS), "Status|Keep|T");
  EXPECT_EQ(f.render("page.frm", "", "ENG", TAGS), "State hi <b>|Keep|From msgs");
  // There is no German directory yet, so the English files answer.
  EXPECT_EQ(f.render("page.frm", "", "GER", TAGS), "State hi <b>|Keep|From msgs");
  f.write("ext/ger/page.fmg", "<!=Title>Zustand<!/Title>");
  // The fallback works for each file by itself: page.fmg is now German while msgs.fmg still comes
  // from English.
  EXPECT_EQ(f.render("page.frm", "", "GER", TAGS), "Zustand|Keep|From msgs");
  // The site's copy of a message file wins over the extension's.
  f.write("wbem/homepage/ger/ext/page.fmg", "<!=Title>Seite<!/Title>");
  EXPECT_EQ(f.render("page.frm", "", "GER", TAGS), "Seite|Keep|From msgs");
  // A message file named with ".." is not read.
  f.write("ext/page.frm", "<!=Title=../../secret>T<!/Title>");
  // Seen from ext/eng, "../../secret" leads to exactly this file, so the default text T shows that
  // the name was refused and not merely missing.
  f.write("secret.fmg", "<!=Title>SECRET<!/Title>");
  EXPECT_EQ(f.render("page.frm", "", "ENG", TAGS), "T");
}

TEST(FormRender, FormTagsAreTextAndPagesAreTemporary) {
  FormFixture f;
  f.write("ext/page.frm", "<!.Name> <!Name>");
  FormRequest form;
  f.setup(&form);
  AddFormTag(&form, &form.FormTags, "Name", "<b>v</b>");
  // Names are compared without case and the first entry wins, unlike query parameters, where the
  // last one does.
  AddFormTag(&form, &form.FormTags, "NAME", "second");
  // No handler table is passed, so both tags are answered from FormTags. The values are escaped
  // like request text.
  EXPECT_EQ(f.render_with(&form, "page.frm", nullptr),
            "&lt;b&gt;v&lt;/b&gt; <!Name>&lt;b&gt;v&lt;/b&gt;");
  std::string page = f.request()->Http.ResponseFile;
  // rfind with position 0 tests for a prefix; only the start of a temporary page's name is fixed.
  EXPECT_EQ(page.rfind(f.cache_root() + "/ext/page.", 0), 0u) << page;
  // Releasing the response deletes the page. Directories may stay, so the loop checks regular
  // files only.
  wscore::ReleaseResponseResources(f.request());
  for (const auto &e : std::filesystem::recursive_directory_iterator(f.config() + "/cache"))
    EXPECT_FALSE(e.is_regular_file()) << e.path();
}

TEST(FormRender, AKeptPageIsRenamedIntoPlace) {
  FormFixture f;
  // With this option the page gets its plain name and survives the release of the response.
  f.server()->Flags |= wscore::OPT_TARGET_FILE_DELETE_OFF;
  f.write("ext/page.frm", "one");
  EXPECT_EQ(f.render("page.frm"), "one");
  // PORT08FD in the cache path is the fixture's port 2301 in hexadecimal.
  std::string kept = f.cache_root() + "/ext/page.frm";
  EXPECT_EQ(std::string(f.request()->Http.ResponseFile), kept);
  f.write("ext/page.frm", "two");
  EXPECT_EQ(f.render("page.frm"), "two");
  wscore::ReleaseResponseResources(f.request());
  EXPECT_EQ(sbxtest::read_file(kept), "two");
  size_t files = 0;
  for (const auto &e : std::filesystem::recursive_directory_iterator(f.config() + "/cache"))
    files += e.is_regular_file();
  // A single file after two renders means the second replaced the first and left no working file
  // behind.
  EXPECT_EQ(files, 1u);
}

TEST(FormRender, SendCodesRenderOnlyFormsBehindPages) {
  FormFixture f;
  f.write("ext/status.frm", "<!.Hello>");
  f.write("ext/plain.htm", "<!.Hello>");
  FormRequest a;
  f.setup(&a);
  // There is no status.htm; code 2001 finds status.frm behind the name and renders that.
  EXPECT_EQ(f.render_with(&a, "status.htm", TAGS, 2001), "hi <b>");
  FormRequest b;
  f.setup(&b);
  EXPECT_EQ(f.render_with(&b, "plain.htm", TAGS, 2001), "<!.Hello>");  // sent as it is
  FormRequest c;
  f.setup(&c);
  // Asked for by its own name with code 2000, the form goes out unrendered.
  EXPECT_EQ(f.render_with(&c, "status.frm", TAGS, 2000), "<!.Hello>");
}

TEST(FormRender, RemoteTagsOfAnExtensionInThisProcess) {
  FormFixture f;
  WBSOIsapiExtension local{};
  local.Size = sizeof local;
  snprintf(local.Name, sizeof local.Name, "/local");
  ASSERT_EQ(WBSORegisterIsapiExtension(f.server(), &local), 0);
  static const WBSOHtmlTag exported[] = {{"Remote", echo}, {nullptr, nullptr}};
  ASSERT_EQ(WBSOExportHtmlTags(f.server(), "/Local", exported), 0);
  f.write("ext/page.frm", "<!./local/Remote=r1>|<!./LOCAL/Hello>|<!./nowhere/Hello>|<!./local>");
  // Hello is not among the tags exported for /local, so the page's own table answers. An unknown
  // extension gets no such fallback and gives nothing, as does a name without a tag part.
  EXPECT_EQ(f.render("page.frm", "", "", TAGS), "(r1)|hi <b>||");
}

TEST(ExportedTags, ReplaceSkipNullHandlersAndIgnoreEmptyTables) {
  FormFixture f;
  static const WBSOHtmlTag one[] = {{"A", hello}, {nullptr, nullptr}};
  static const WBSOHtmlTag mixed[] = {
      {"A", echo}, {"B", nullptr}, {"C", hello}, {nullptr, nullptr}};
  static const WBSOHtmlTag empty[] = {{nullptr, nullptr}};
  WBSOHtmlTag row{};
  EXPECT_EQ(WBSOExportHtmlTags(f.server(), "/name", one), 0);
  // The result is 10, yet the table takes effect, as the lookups below show.
  EXPECT_EQ(WBSOExportHtmlTags(f.server(), "/NAME", mixed), 10);
  ASSERT_TRUE(find_exported_tag(f.server(), "/Name", "a", &row));
  EXPECT_EQ(row.Handler, echo);  // the replacement, not the first table
  EXPECT_FALSE(find_exported_tag(f.server(), "/name", "B", &row));
  // A row with a null handler is skipped and does not end the table, so the row after it is still
  // found.
  ASSERT_TRUE(find_exported_tag(f.server(), "/name", "C", &row));
  EXPECT_EQ(WBSOExportHtmlTags(f.server(), "/name", empty), 0);
  // The empty table left the earlier one in place.
  EXPECT_TRUE(find_exported_tag(f.server(), "/name", "C", &row));
  EXPECT_FALSE(find_exported_tag(f.server(), "/other", "C", &row));
}

TEST(FormRender, ConcurrentRendersShareFewDescriptors) {
  FormFixture f;
  std::string body;
  for (int i = 0; i < 400; i++) body += "line " + std::to_string(i) + " <!.Hello> <!#inc.frm>\r\n";
  f.write("ext/page.frm", body);
  f.write("ext/inc.frm", std::string(3000, 'i'));
  FormRequest one;
  f.setup(&one);
  // Rendered alone and before the limit drops, as the reference for the concurrent pages.
  std::string expected = f.render_with(&one, "page.frm", TAGS);
  ASSERT_GT(expected.size(), body.size());
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit low = old;
  // Only the soft limit is lowered; the hard one stays, so the old value can be restored below.
  // Forty renders, each with a template to read and a page to write, can't all keep their files
  // open within 32 descriptors, so handles have to lend theirs.
  low.rlim_cur = 32;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  constexpr int N = 40;
  std::vector<wscore::WBSORequest> requests(N, *f.request());
  std::vector<int> results(N, -1);
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < N; i++) {
      // The index is captured by value because the loop goes on changing it while the threads run.
      threads.emplace_back([&, i] {
        // A request state of its own on the one user's cache.
        wscore::WBSORequest &req = requests[i];
        // The copies still point to the temporary files of the reference render. Without this
        // reset, releasing one request would touch files that belong to another.
        req.Http.TempFiles = nullptr;
        // POOL_NEW_GROUP makes the allocation below store a new group here, so clearing one
        // request's pool leaves the others alone.
        req.PoolGroup = wscore::POOL_NEW_GROUP;
        wscore::VltWbsoCallocMemory(&f.server()->PoolRoot, &req.PoolGroup, 1, 16, "test", __LINE__);
        FormRequest form;
        f.setup(&form);
        // Has to follow setup, which points the form at the fixture's shared request.
        form.Request = &req;
        uint32_t flags = 0;
        std::string path = f.url_base() + "/page.frm";
        results[i] = VltWbsoProcessHtmlForm(&form, 2013, 1, path.c_str(), TAGS, nullptr, &flags, 0);
      });
    }
    for (auto &t : threads) t.join();
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  for (int i = 0; i < N; i++) {
    EXPECT_EQ(results[i], 0) << i;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole pages.
    EXPECT_TRUE(sbxtest::read_file(requests[i].Http.ResponseFile) == expected) << i;
    // Released only after the page was read, since the release deletes it.
    wscore::ReleaseResponseResources(&requests[i]);
    wscore::VltWbsoClearPool(f.server()->PoolRoot, requests[i].PoolGroup, "test", __LINE__);
  }
}

}  // namespace

namespace {

TEST(FormRender, ARequestRendersWithItsExtensionsDirectory) {
  FormFixture f;
  WBSOIsapiExtension ext{};
  ext.Size = sizeof ext;
  snprintf(ext.Name, sizeof ext.Name, "/ext");
  // The include is found through this directory: RenderRequestForm gets no FormRequest, only the
  // request with its extension name.
  snprintf(ext.UrlBase, sizeof ext.UrlBase, "%s", f.url_base().c_str());
  ASSERT_EQ(WBSORegisterIsapiExtension(f.server(), &ext), 0);
  f.write("ext/page.frm", "a<!#inc.frm>c");
  f.write("ext/inc.frm", "b");
  f.request()->Http.ExtensionName = "/ext";
  ASSERT_EQ(RenderRequestForm(f.request(), FORM_RENDER, 1, (f.url_base() + "/page.frm").c_str()),
            0);
  EXPECT_EQ(sbxtest::read_file(f.request()->Http.ResponseFile), "abc");
  char dir[FORM_PATH_SIZE];
  ASSERT_EQ(CreateRequestCacheDirectory(f.request(), dir, sizeof dir), 0);
  // The directory comes back with a closing slash, so a file name can be appended directly.
  EXPECT_EQ(std::string(dir), f.cache_root() + "/ext/");
}

}  // namespace
