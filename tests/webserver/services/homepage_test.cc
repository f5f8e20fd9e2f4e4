/*
 * Decides which site copies of extension pages are recorded as replaceable, and checks the list of
 * recorded entries that results. Each test lays out an extension directory and a site directory
 * under one temporary root and sets the file times by hand. It then runs the check on a single
 * file or on the entries of the ini file. The list hangs off the server and grows with each check,
 * so a test that checks repeatedly has to clear it. Archive registration is covered at the end.
 */
#include "webserver/services/homepage.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/webserver/services/support.h"
#include "webserver/services/archive.h"
#include "webserver/services/formsearch.h"
#include "webserver/services/ini_files.h"

namespace {

using namespace wssvc;

// Sets a fixed time on a file. Writing to the file afterwards would reset it, so call this last.
void age(const std::string &path, time_t mtime) {
  struct utimbuf t {
    mtime, mtime
  };
  ASSERT_EQ(utime(path.c_str(), &t), 0);
}

class HomePage : public ::testing::Test {
 protected:
  HomePage() : server_(tr_.root() + "/wbem") {
    // The ini file and the extension's pages are looked up below this directory, apart from the
    // site copies under wbem/homepage.
    std::snprintf(s()->StartupConfig->ExtensionBase, sizeof s()->StartupConfig->ExtensionBase,
                  "%s/ext", tr_.root().c_str());
  }
  wscore::WBSOServer *s() { return server_.get(); }
  std::string ext(const std::string &f) { return tr_.root() + "/ext/" + f; }
  std::string site(const std::string &f) { return tr_.root() + "/wbem/homepage/" + f; }
  // The recorded entries, newest first: {path, recorded time}.
  std::vector<std::pair<std::string, int32_t>> entries() {
    std::vector<std::pair<std::string, int32_t>> out;
    for (auto *e = static_cast<const HomePageEntry *>(s()->HomePageEntries); e; e = e->next) {
      // The stored length must equal the path's length without its terminating null.
      EXPECT_EQ(e->length, std::string(e->path).size());
      out.emplace_back(e->path, e->recorded);
    }
    return out;
  }

  sbxtest::TempRoot tr_;
  wssvctest::TestServer server_;
};

// The version is inserted as given, quotes included, so that a case can also pass an unquoted one.
// Null leaves the mark out altogether.
std::string page(const char *version) {
  return std::string("<html>") + (version ? std::string("<!DocVersion  ") + version : "") +
         "<body>x</body></html>\n";
}

// Where versions tie, the file times decide. The last row shows it: the unquoted 2.1 counts as no
// version, equal to the site's none, and the site copy is 100 seconds newer, so nothing is
// recorded.
TEST_F(HomePage, CopyRules) {
  const time_t old_time = 1500000000, new_time = 1600000000;
  struct Case {
    const char *name;
    uint32_t flags;
    bool site_exists;
    time_t site_time;  // the extension's file has new_time
    const char *ext_version, *site_version;
    bool recorded;
  } cases[] = {
      {"no site copy: nothing to record", 0, false, 0, nullptr, nullptr, false},
      {"flags 0 keep an older site copy", 0, true, old_time, nullptr, nullptr, false},
      {"always", HOMEPAGE_COPY_ALWAYS, true, new_time + 100, nullptr, nullptr, true},
      {"newer: older site copy", HOMEPAGE_COPY_NEWER, true, old_time, nullptr, nullptr, true},
      {"newer: newer site copy stays", HOMEPAGE_COPY_NEWER, true, new_time + 100, nullptr, nullptr,
       false},
      {"version 2.1 over 2.0", HOMEPAGE_COPY_VERSION, true, new_time + 100, "\"2.1\"", "\"2.0\"",
       true},
      {"version 2.0 under 2.1", HOMEPAGE_COPY_VERSION, true, old_time, "\"2.0\"", "\"2.1\"", false},
      {"version 3.0 over 2.9", HOMEPAGE_COPY_VERSION, true, new_time + 100, "\"3.0\"", "\"2.9\"",
       true},
      {"equal versions, extension newer by time", HOMEPAGE_COPY_VERSION, true, old_time, "\"2.0\"",
       "\"2.0\"", true},
      {"equal versions, site copy newer", HOMEPAGE_COPY_VERSION, true, new_time + 100, "\"2.0\"",
       "\"2.0\"", false},
      {"a version against none", HOMEPAGE_COPY_VERSION, true, new_time + 100, "\"0.1\"", nullptr,
       true},
      {"an unquoted version counts as none", HOMEPAGE_COPY_VERSION, true, new_time + 100, "2.1",
       nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    s()->HomePageEntries = nullptr;
    tr_.write("ext/index.htm", page(c.ext_version));
    age(ext("index.htm"), new_time);
    // Removes the copy left by the previous case, so that a row without a site file really has
    // none.
    std::remove(site("index.htm").c_str());
    if (c.site_exists) {
      tr_.write("wbem/homepage/index.htm", page(c.site_version));
      age(site("index.htm"), c.site_time);
    }
    ExamineHomePageFile(s(), ext("index.htm").c_str(), site("index.htm").c_str(), c.flags);
    std::vector<std::pair<std::string, int32_t>> want;
    // The entry carries the site copy's own time and not the extension's: the "always" case
    // expects 1600000100, not 1600000000.
    if (c.recorded) want.emplace_back(site("index.htm"), static_cast<int32_t>(c.site_time));
    EXPECT_EQ(entries(), want);
  }
}

TEST_F(HomePage, TheIniEntriesAndTheirPatternsAreChecked) {
  tr_.write("ext/vltwbsd.ini",
            "[HomePageFiles]\nFile=index.htm;CopyNewer\nFile=pages/*.htm;CopyAlways\n"
            "File=kept.htm\n");
  // Two files must stay out of the list: pages/c.gif does not match *.htm, and kept.htm has an
  // entry without a copy rule.
  for (const char *f : {"index.htm", "pages/a.htm", "pages/b.htm", "pages/c.gif", "kept.htm"}) {
    tr_.write(std::string("ext/") + f, "x");
    tr_.write(std::string("wbem/homepage/") + f, "x");
    // Site copies are older than the extension's files, so CopyNewer applies to index.htm.
    age(site(f), 1000);
    age(ext(f), 2000);
  }
  CheckHomePageFiles(s());
  std::vector<std::string> paths;
  for (const auto &e : entries()) paths.push_back(e.first);
  // Sorted because the order in which a pattern finds its files is not part of the check.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{site("index.htm"), site("pages/a.htm"),
                                             site("pages/b.htm")}));
}

TEST_F(HomePage, VersionOfUnreadableFiles) {
  tr_.write("ext/a.htm", page("\"1.0\""));
  uint32_t *root = &s()->PoolRoot, *group = &s()->PoolGroup;
  // The last argument is the answer for equal versions. 1 means the first file wins and 0 that it
  // does not, so 7 can only come from a tie.
  EXPECT_EQ(CheckHomePageVersion(root, group, ext("a.htm").c_str(), site("none.htm").c_str(), 7), 1)
      << "only the source opens";
  EXPECT_EQ(CheckHomePageVersion(root, group, ext("none.htm").c_str(), ext("a.htm").c_str(), 7), 0);
  tr_.write("ext/empty.htm", "");
  tr_.write("ext/b.htm", page(nullptr));
  EXPECT_EQ(CheckHomePageVersion(root, group, ext("empty.htm").c_str(), ext("b.htm").c_str(), 7), 7)
      << "nothing read is 0.0, as is a file without the mark";
}

TEST_F(HomePage, ArchivesAreRegisteredOnceIgnoringCase) {
  EXPECT_EQ(WBSORegisterArchive(s(), "/", "homepage.zip"), 0);
  EXPECT_EQ(WBSORegisterArchive(s(), "/", "homepage.zip"), 0);
  EXPECT_EQ(WBSORegisterArchive(s(), "/", "HOMEPAGE.ZIP"), 0);
  EXPECT_EQ(WBSORegisterArchive(s(), "/webagent", "homepage.zip"), 0);
  using P = std::pair<std::string, std::string>;
  // Entries are told apart by extension name as well as by archive, and the first spelling is the
  // one kept.
  EXPECT_EQ(registered_archives(s()),
            (std::vector<P>{P{"/", "homepage.zip"}, P{"/webagent", "homepage.zip"}}));
  // Without a server the call reports failure as 1.
  EXPECT_EQ(WBSORegisterArchive(nullptr, "/", "homepage.zip"), 1);
}

}  // namespace
