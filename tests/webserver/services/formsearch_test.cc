// The template search: languages, sides, forms behind pages, archives, confinement.
#include "webserver/services/formsearch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdarg>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/webserver/services/form_fixture.h"
#include "tests/webserver/services/zip_builder.h"
#include "webserver/core/pool.h"
#include "webserver/services/archive.h"

namespace {

using namespace wssvc;
using wssvctest::FormFixture;
using wssvctest::zip_of;

// Runs one search and returns the path it settled on. The search rewrites its name buffer in
// place, so the returned text is the chosen file, the name as given when it lies outside the
// roots, or an empty string when the name was refused. Pass result to see the flags and offsets
// too.
std::string search(FormFixture &f, const std::string &language, const std::string &name,
                   SearchResult *result = nullptr) {
  FormRequest form;
  f.setup(&form, "", language);
  char buf[FORM_PATH_SIZE];
  // The buffer has the full FORM_PATH_SIZE because the chosen path written back can be longer than
  // the name asked for, for instance when a language directory is added.
  snprintf(buf, sizeof buf, "%s", name.c_str());
  SearchResult r;
  VltWbsoSearchHtmlForm(&form, nullptr, nullptr, buf, &r, nullptr, 0);
  if (result) *result = r;
  return buf;
}

// Files pile up in one fixture from step to step, and the same page is asked for each time. A
// row's expected path therefore depends on the rows above it, so reordering them changes the
// answers.
TEST(FormSearch, LanguagesThenSidesThenForms) {
  FormFixture f;
  std::string page = f.url_base() + "/status.htm";
  std::string site = f.config() + "/homepage";
  struct Step {
    const char *file;  // added below the temporary root
    // The fourth step writes nothing new and only changes the language: with both eng and ger
    // copies present, ENG picks eng/status.htm where GER had just picked ger/status.htm.
    const char *language;
    std::string chosen;
  } steps[] = {
      {"ext/status.htm", "GER", f.url_base() + "/status.htm"},
      {"ext/eng/status.htm", "GER", f.url_base() + "/eng/status.htm"},
      {"ext/ger/status.htm", "GER", f.url_base() + "/ger/status.htm"},
      {"ext/ger/status.htm", "ENG", f.url_base() + "/eng/status.htm"},
      {"wbem/homepage/ext/status.htm", "GER", site + "/ext/status.htm"},  // the site wins
      {"wbem/homepage/ger/ext/status.htm", "GER", site + "/ger/ext/status.htm"},
  };
  // The file has to exist before the search, since the choice depends on what is on disk at that
  // moment.
  for (const Step &s : steps) {
    f.write(s.file, "x");
    EXPECT_EQ(search(f, s.language, page), s.chosen) << s.file << " " << s.language;
  }
  // The extension's form behind a site page wins.
  FormFixture g;
  // A fresh fixture is needed here, as the language and site copies left in f by the loop would
  // take part in the choice.
  g.write("wbem/homepage/ext/status.htm", "site");
  g.write("ext/status.frm", "form");
  SearchResult r;
  // The request names status.htm but the answer is status.frm: the form replaces the page even
  // though the site has a page of that name, which beat the extension's page in the loop above.
  EXPECT_EQ(search(g, "", g.url_base() + "/status.htm", &r), g.url_base() + "/status.frm");
  EXPECT_TRUE(r.htm);
  EXPECT_EQ(r.prefix, "/ext");
  // relative is an offset into the chosen path, not a string. Cutting the path there leaves the
  // part below the extension's root, here "/status.frm".
  EXPECT_EQ(std::string(g.url_base() + "/status.frm").substr(r.relative), "/status.frm");
  // A name outside every root stays as it is.
  EXPECT_EQ(search(g, "", "/elsewhere/x.htm"), "/elsewhere/x.htm");
}

// A recorded entry holds the modification time a site copy had when it was noted. While the file
// still has that time it gives way to the extension's file; once the time differs it counts as
// edited and wins again.
TEST(FormSearch, AnInstalledUnchangedSiteCopyLosesToTheExtension) {
  FormFixture f;
  f.write("wbem/homepage/ext/status.htm", "site");
  f.write("ext/status.htm", "own");
  std::string site = f.config() + "/homepage/ext/status.htm";
  struct utimbuf t {
    1000000, 1000000
  };
  ASSERT_EQ(utime(site.c_str(), &t), 0);
  wscore::WBSOServer *s = f.server();
  // The zeroed allocation leaves next null, so this single entry is a complete list.
  auto *entry = static_cast<HomePageEntry *>(wscore::VltWbsoCallocMemory(
      &s->PoolRoot, &s->PoolGroup, 1, sizeof(HomePageEntry), "test", __LINE__));
  // The entry borrows the characters of the local string site, so it may stay in the server's list
  // only as long as that string lives.
  entry->path = const_cast<char *>(site.c_str());
  // The length leaves out the terminating null, as it does in the entries the server records
  // itself.
  entry->length = static_cast<uint32_t>(site.size());
  entry->recorded = 1000000;
  s->HomePageEntries = entry;
  EXPECT_EQ(search(f, "", f.url_base() + "/status.htm"), f.url_base() + "/status.htm");
  struct utimbuf edited {
    2000000, 2000000
  };
  // The file now has time 2000000 against the recorded 1000000. Its content is untouched, so the
  // time alone turns the decision.
  ASSERT_EQ(utime(site.c_str(), &edited), 0);
  EXPECT_EQ(search(f, "", f.url_base() + "/status.htm"), site);
  // Unhooks the entry before site is destroyed. The fixture was declared first and so is torn down
  // later, when the list would otherwise hold a dangling path.
  s->HomePageEntries = nullptr;
}

TEST(FormSearch, NamesThatClimbOutAreRefused) {
  FormFixture f;
  f.write("secret.htm", "SECRET");
  f.write("ext/ok.htm", "ok");
  SearchResult r;
  EXPECT_EQ(search(f, "", f.url_base() + "/../secret.htm", &r), "");
  EXPECT_TRUE(r.refused);
  // Backslashes count as separators here: sub, up, up ends one level above the extension's root,
  // at the same secret.htm as the name before.
  EXPECT_EQ(search(f, "", f.url_base() + "/sub\\..\\..\\secret.htm", &r), "");
  // A link inside the root that leads out is never taken.
  ASSERT_EQ(symlink((f.root() + "/secret.htm").c_str(), (f.url_base() + "/link.htm").c_str()), 0);
  EXPECT_EQ(search(f, "", f.url_base() + "/link.htm", &r), "");
  FormRequest form;
  f.setup(&form);
  // Rendering has to refuse the link as well as the search does: no output, and a result other
  // than 0.
  EXPECT_EQ(f.render_with(&form, "link.htm", nullptr), "");
  EXPECT_NE(f.last_result, 0);
}

// The root may be spelled through a link, with a trailing slash or relative to the working
// directory; only where the path leads, links resolved, decides.
TEST(FormSearch, PathsBelowARootHoweverTheRootIsSpelled) {
  sbxtest::TempRoot tr;
  const std::string t = tr.root();
  tr.write("site/page.htm", "in");
  // The name site2 begins with the text "site", so a bare prefix comparison would wrongly place
  // this page below site.
  tr.write("site2/page.htm", "beside");
  tr.write("other/page.htm", "out");
  ASSERT_EQ(symlink((t + "/site").c_str(), (t + "/alias").c_str()), 0);
  ASSERT_EQ(symlink((t + "/other/page.htm").c_str(), (t + "/site/out.htm").c_str()), 0);
  ASSERT_EQ(symlink("page.htm", (t + "/site/in.htm").c_str()), 0);
  tr.write("site/sub/deep.htm", "in");
  // A relative link target is resolved from the directory holding the link, so this one leads from
  // site to the sibling directory other.
  ASSERT_EQ(symlink("../other", (t + "/site/outdir").c_str()), 0);
  ASSERT_EQ(symlink("sub", (t + "/site/indir").c_str()), 0);
  // The target does not exist, so the path cannot be resolved and must count as not below the
  // root, although the link itself lies there.
  ASSERT_EQ(symlink("missing.htm", (t + "/site/dangling.htm").c_str()), 0);
  char cwd[4096];
  // The working directory belongs to the whole process. It is saved here because the rows with the
  // bare root "site" need it changed, and it is put back after the loop.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(t.c_str()), 0);
  struct {
    std::string path, root;
    int below;
  } cases[] = {
      {t + "/site/page.htm", t + "/site", 1},
      {t + "/site/page.htm", t + "/site/", 1},
      {t + "/site/page.htm", t + "/alias", 1},
      {t + "/alias/page.htm", t + "/site", 1},
      {t + "/site/in.htm", t + "/site", 1},
      {t + "/site", t + "/site", 1},
      {t + "/site/page.htm", "site", 1},
      {"site/page.htm", "site", 1},
      {"site/outdir/page.htm", "site", 0},
      {t + "/site/sub/deep.htm", t + "/site", 1},
      {t + "/site//sub/./deep.htm", t + "/site/", 1},
      {t + "/site/indir/deep.htm", t + "/site", 1},
      {t + "/site/sub/../page.htm", t + "/site", 1},
      {t + "/site/outdir/page.htm", t + "/site", 0},
      {t + "/site/dangling.htm", t + "/site", 0},
      {t + "/alias/outdir/page.htm", t + "/alias", 0},
      {t + "/site/page.htm", t + "/site/page.htm", 1},
      {t + "/site/page.htm", "/", 1},
      {t + "/site/out.htm", t + "/site", 0},
      {t + "/site2/page.htm", t + "/site", 0},
      {t + "/site/../other/page.htm", t + "/site", 0},
      {t + "/site/none.htm", t + "/site", 0},
      {t + "/site/page.htm", t + "/none", 0},
      {t + "/site/page.htm", "", 0},
  };
  // EXPECT lets the loop finish after a mismatch, so the working directory is still restored
  // below.
  for (const auto &c : cases)
    EXPECT_EQ(path_below_root(c.path.c_str(), c.root.c_str()), c.below)
        << c.path << " below " << c.root;
  ASSERT_EQ(chdir(cwd), 0);
}

TEST(FormSearch, StoredArchiveMembersAreServedAndBadArchivesIgnored) {
  FormFixture f;
  ASSERT_EQ(WBSORegisterArchive(f.server(), "/", "homepage.zip"), 0);
  // Registering the same name in other letters reports success as well, but adds no second entry,
  // which the count of one confirms.
  ASSERT_EQ(WBSORegisterArchive(f.server(), "/", "HOMEPAGE.ZIP"), 0);
  EXPECT_EQ(registered_archives(f.server()).size(), 1u);
  f.write("wbem/homepage/homepage.zip",
          zip_of({{"other.htm", "no"}, {"status.frm", "from zip <!^q=d>"}, {"../up.htm", "up"}}));
  FormRequest form;
  f.setup(&form, "q=1");
  // The archive was registered under "/", so the request has to carry the same extension name for
  // the archive to be considered.
  form.ExtensionName = "/";
  char name[FORM_PATH_SIZE];
  // No status.htm exists in the site directory. The search gets to status.frm inside the archive
  // and returns the path of the copy it extracted to the cache.
  snprintf(name, sizeof name, "%s/homepage/status.htm", f.config().c_str());
  SearchResult r;
  VltWbsoSearchHtmlForm(&form, nullptr, nullptr, name, &r, nullptr, 0);
  std::string extracted = f.cache_root() + "/status.frm";
  EXPECT_EQ(std::string(name), extracted);
  EXPECT_EQ(sbxtest::read_file(extracted), "from zip <!^q=d>");
  uint32_t flags = 0;
  // The extracted copy keeps its tag unexpanded. Processing the form then fills in q from the
  // query "q=1", which gives "from zip 1".
  ASSERT_EQ(VltWbsoProcessHtmlForm(&form, 2001, 1, (f.config() + "/homepage/status.htm").c_str(),
                                   nullptr, nullptr, &flags, 0),
            0);
  EXPECT_EQ(sbxtest::read_file(f.request()->Http.ResponseFile), "from zip 1");
  // A member named with ".." is refused, whatever the archive holds.
  char out[FORM_PATH_SIZE];
  std::string zip = f.config() + "/homepage/homepage.zip";
  EXPECT_EQ(ExtractArchiveMember(&form, zip.c_str(), "../up.htm", "/", out, sizeof out), 0);
  // The result 1 means extracted, with the path left in out. The leading slash is accepted
  // although the member is stored as other.htm.
  EXPECT_EQ(ExtractArchiveMember(&form, zip.c_str(), "/other.htm", "/", out, sizeof out), 1);
  EXPECT_EQ(sbxtest::read_file(out), "no");
  // An archive whose first entry is deflated is not searched at all.
  f.write("wbem/homepage/homepage.zip", zip_of({{"a.htm", "x", 8}, {"other.htm", "no"}}));
  // The same member was extracted with result 1 just before, so the 0 comes from the replaced
  // archive and not from the name.
  EXPECT_EQ(ExtractArchiveMember(&form, zip.c_str(), "/other.htm", "/", out, sizeof out), 0);
  // A member whose data runs past the end of the file is not written at all.
  f.write("wbem/homepage/homepage.zip", zip_of({{"cut.htm", "abc", 0, 5000}}));
  EXPECT_EQ(ExtractArchiveMember(&form, zip.c_str(), "cut.htm", "/", out, sizeof out), 0);
  EXPECT_FALSE(sbxtest::file_exists(f.cache_root() + "/cut.htm"));
}

TEST(FormSearch, DebugTableEscapesTheNamesItShows) {
  FormFixture f;
  f.write("ext/a.htm", "x");
  FormRequest form;
  f.setup(&form);
  // This refers to one shared buffer, so it is emptied before each search; otherwise text from an
  // earlier one could satisfy the checks.
  std::string &printed = wssvctest::captured();
  printed.clear();
  char name[FORM_PATH_SIZE];
  snprintf(name, sizeof name, "%s/<!.X>a.htm", f.url_base().c_str());
  SearchResult r;
  // Passing an output function is what makes the search print its table; the other searches in
  // these tests pass null and print nothing.
  VltWbsoSearchHtmlForm(&form, nullptr, nullptr, name, &r, wssvctest::capture, 0);
  EXPECT_EQ(printed.find("<!.X>"), std::string::npos) << printed;
  EXPECT_NE(printed.find("&lt;!.X&gt;a.htm"), std::string::npos);
  EXPECT_NE(printed.find("Not Found"), std::string::npos);
  printed.clear();
  snprintf(name, sizeof name, "%s/a.htm", f.url_base().c_str());
  VltWbsoSearchHtmlForm(&form, nullptr, nullptr, name, &r, wssvctest::capture, 0);
  // The chosen file is the one shown in bold.
  EXPECT_NE(printed.find("<b>" + f.url_base() + "/a.htm</b>"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Selected File:"), std::string::npos);
}

}  // namespace
