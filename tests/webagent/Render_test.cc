// Rendering templates into page files: tags, includes of every kind, the extensions
// directive, and the flush of cached tag data once per period.
#include "webagent/Render.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/support/fixtures.h"
#include "tests/webagent/echo_tag.h"
#include "webagent/Component.h"
#include "webagent/ExceptionTrace.h"
#include "webagent/MgmtDataAbstract.h"
#include "webagent/PagePaths.h"
#include "webagent/TagRegistry.h"
#include "webagent/TemplateFile.h"

namespace {

// Renders real template files in a temporary installation. Tags and components are global and are
// deleted after each test.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = root_.suite() + "/opt/veltra/webagent";
    troot_ = image_ + "/webagent";
    sbxtest::mkdirs(image_ + "/html_data");
    sbxtest::mkdirs(troot_ + "/eng");
    // All expected paths are built from troot_, so a different template root must stop the test
    // here.
    ASSERT_EQ(wa::GetTemplateRoot(), troot_);
    new watest::EchoTag("t");
    // The script state is static, so a render in an earlier test could have left it set.
    wa::TemplateFile::SetInScript(false);
  }
  void TearDown() override {
    wa::DeleteAllTags();
    wa::Component::DeleteAll();
  }
  void put(const std::string &rel, const std::string &text) {
    root_.write("suite/opt/veltra/webagent/" + rel, text);
  }
  // Renders troot/rel and returns the page; the page file's name must be html_data/<page>.
  std::string render(const std::string &rel, const std::string &page = "index.htm") {
    wa::Render r(troot_ + "/" + rel);
    EXPECT_EQ(r.RenderTemplate(), image_ + "/html_data/" + page);
    return sbxtest::read_file(image_ + "/html_data/" + page);
  }

  sbxtest::TempRoot root_;
  std::string image_, troot_;
};

// A file can be included once per render: the second head.tpl gives the circular-reference text
// and the path, although the first include had already ended. A leading slash starts at the
// template root and other names at the page's own directory. Case and backslashes are normalized,
// so "SUB\Part.TPL" finds sub/part.tpl. The script gains a newline after its last line.
TEST_F(RenderTest, TagsAndIncludes) {
  put("webagent/eng/index.tpl",
      "<html><!t><!t.raw><!t.access>|<!#head.tpl>|<!#head.tpl>|<!#/common/foot.tpl>|"
      "<!#SUB\\Part.TPL>|<!#script.js>|<!#frag.tpf></html>");
  put("webagent/eng/head.tpl", "H<!t>");
  put("webagent/common/foot.tpl", "F");
  put("webagent/eng/sub/part.tpl", "P");
  put("webagent/eng/script.js", "var a;\nvar b;");
  put("webagent/eng/frag.tpf", "T");
  const std::string circular = "<B>ERROR - Include file contain a circular reference : </B>";
  EXPECT_EQ(render("eng/index.tpl"), "<html>[t:0][t:1][t:2]|H[t:0]|" + circular + troot_ +
                                         "/eng/head.tpl|F|P|var a;\nvar b;\n|T</html>");
}

// Only the inner include is replaced by the error. Rendering goes on behind it, so "b" directly
// follows the path and the expected text ends in "tplb".
TEST_F(RenderTest, ATemplateIncludingItselfStopsThere) {
  put("webagent/eng/index.tpl", "a<!#index.tpl>b");
  EXPECT_EQ(
      render("eng/index.tpl"),
      "a<B>ERROR - Include file contain a circular reference : </B>" + troot_ + "/eng/index.tplb");
}

TEST_F(RenderTest, FragmentsWriteFormFiles) {
  put("webagent/eng/menu.tpf", "m<!t>");
  EXPECT_EQ(render("eng/menu.tpf", "menu.frm"), "m[t:0]");
}

TEST_F(RenderTest, MissingFilesEndTheRender) {
  put("webagent/eng/index.tpl", "a<!#gone.js>b");
  put("webagent/eng/two.tpl", "a<!#gone.tpl>b");
  for (const char *rel : {"eng/index.tpl", "eng/two.tpl", "eng/none.tpl"}) {
    wa::Render r(troot_ + "/" + rel);
    try {
      r.RenderTemplate();
      // Reached only when nothing was thrown. A try block is used because the message has to be
      // checked as well as the type.
      ADD_FAILURE() << rel;
    } catch (const wa::ExceptionTrace &e) {
      EXPECT_NE(std::string(e.what()).find("Render::op() "), std::string::npos) << rel;
    }
  }
  // Without "webagent" in its path a template has no page file.
  root_.write("elsewhere/eng/x.tpl", "x");
  wa::Render r(root_.root() + "/elsewhere/eng/x.tpl");
  EXPECT_THROW(r.RenderTemplate(), wa::ExceptionTrace);
}

TEST_F(RenderTest, ExtensionsDirective) {
  // A component whose navigation file lies in each language's directory (English only here),
  // and menu snippets of the "ext" directory.
  put("vlnav.ini", "[AgentConfiguration]\nName=N\nNavigationFile=webagent/nav.tpl\n");
  put("webagent/eng/nav.tpl", "<nav><!t></nav>");
  put("webagent/ext/eng/menu.tpl", "<menu>");
  put("webagent/ext/eng/form.tpf", "<form>");
  put("webagent/ext/eng/skip.htm", "<no>");
  // Unlike a file include, the directive can be repeated: both uses give the same text without a
  // circular-reference error. Its result is the navigation file followed by the .tpl and .tpf
  // snippets, and skip.htm is left out.
  put("webagent/eng/index.tpl", "<!#extensions>|<!#EXTENSIONS>");
  // The component is read from vlnav.ini, so that file must be written before this call.
  wa::Component::LoadAll(image_ + "/");
  ASSERT_EQ(wa::Component::Count(), 1u);
  EXPECT_EQ(render("eng/index.tpl"), "<nav>[t:0]</nav><menu><form>|<nav>[t:0]</nav><menu><form>");

  // Another language falls back to the English navigation file and has no snippets.
  sbxtest::mkdirs(troot_ + "/ger");
  // The dot marks the end of the directive's output, which shows that no snippet follows the
  // navigation text.
  put("webagent/ger/index.tpl", "<!#extensions>.");
  EXPECT_EQ(render("ger/index.tpl"), "<nav>[t:0]</nav>.");
}

TEST_F(RenderTest, CachedDataIsFlushedOncePerPeriod) {
  // Constructing a Render is enough to trigger the flush, so x.tpl need not exist.
  auto *tag = static_cast<watest::EchoTag *>(wa::FindTag("t"));
  int saved = wa::inputflag_CacheTimeout;
  wa::inputflag_CacheTimeout = 1;
  wa::SetCacheEnabled(false);  // the flush happens whether caching is on or not
  { wa::Render first(troot_ + "/eng/x.tpl"); }
  // Whether the first construction flushes depends on when an earlier test last did, so only
  // differences from this count are checked.
  int after_first = tag->flushes;
  { wa::Render again(troot_ + "/eng/x.tpl"); }
  EXPECT_EQ(tag->flushes, after_first);
  // More than two seconds pass, which exceeds the one-second period even if time is counted in
  // whole seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  { wa::Render later(troot_ + "/eng/x.tpl"); }
  EXPECT_EQ(tag->flushes, after_first + 1);
  wa::SetCacheEnabled(true);
  wa::inputflag_CacheTimeout = saved;
}

// Zero turns caching off for data items, yet the flush period is then 60, as it is for -1.
// Positive values are used as they are.
TEST(RenderPeriod, CachePeriod) {
  int saved = wa::inputflag_CacheTimeout;
  for (auto [option, period] : {std::pair{-1, 60}, {0, 60}, {45, 45}, {7, 7}}) {
    wa::inputflag_CacheTimeout = option;
    EXPECT_EQ(wa::Render::CachePeriod(), period) << option;
  }
  wa::inputflag_CacheTimeout = saved;
}

}  // namespace
