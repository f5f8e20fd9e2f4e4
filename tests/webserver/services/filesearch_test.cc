/*
 * Runs file searches through WBSOCheckList on a test server with a small host tree and checks
 * which states and files each requester's callback sees. The callbacks store what they are told in
 * a Seen, which the test reads after the call has returned. One search thread serves the requests
 * and stays alive between them, so the fixture has to stop it before the server and its files go.
 * To get two requests into one walk, the first one's start callback launches the second requester.
 */
#include "webserver/services/filesearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/webserver/services/support.h"
#include "webserver/core/sections.h"
#include "webserver/core/thread.h"

namespace {

using namespace wssvc;
using wscore::WBSOServer;

// What one requester's callback saw.
struct Seen {
  std::mutex m;
  // The callback's answers to SEARCH_NEW and SEARCH_FOUND; a test changes them to refuse the
  // search or to leave it at a find.
  int start_answer = SEARCH_GO_ON;
  int find_answer = 1;
  std::vector<int> states;
  std::vector<std::string> found;
  std::vector<uint32_t> sizes;
  std::vector<std::string> entries;
  std::vector<void *> user_values;
};

int record(WBSOServer *server, void *user) {
  auto *seen = static_cast<Seen *>(user);
  std::lock_guard<std::mutex> lock(seen->m);
  seen->user_values.push_back(GetSearchUserValue(server));
  int state = GetSearchRequestState(server);
  seen->states.push_back(state);
  if (state == SEARCH_NEW) return seen->start_answer;
  if (state == SEARCH_FOUND) {
    // Item 3 is read as the path and item 1 as a 32-bit size. Both are copied during the callback,
    // so the test keeps no pointer into the search.
    seen->found.push_back(static_cast<const char *>(WBSOGetFileInfo(server, 3)));
    seen->sizes.push_back(*static_cast<const uint32_t *>(WBSOGetFileInfo(server, 1)));
    seen->entries.push_back(GetSearchFileEntry(server)->name);
    EXPECT_EQ(WBSOGetFileInfo(server, 4), nullptr);  // no version texts here
    EXPECT_EQ(*static_cast<const uint32_t *>(WBSOGetFileInfo(server, 12)), 0u);
    EXPECT_EQ(WBSOGetFileInfo(server, 15), nullptr);
    return seen->find_answer;
  }
  return 0;
}

class FileSearch : public ::testing::Test {
 protected:
  // The two matching files differ in length and in the case of their names, so each copy can be
  // told apart. The one with a leading dot has another name and must not be found.
  FileSearch() : server_(tr_.root() + "/wbem") {
    tr_.write("host/usr/lib/SNMP.DLL", "12345");
    tr_.write("host/opt/agent/snmp.dll", "1234567");
    tr_.write("host/opt/agent/deep/er/vltwbsd.ini", "[x]");
    tr_.write("host/etc/other.txt", "");
    tr_.write("host/etc/.snmp.dll", "hidden");
  }
  // The flag is set before the signal so that the woken thread sees it and ends instead of
  // sleeping again. Each poll takes the lock anew and frees it in between. If no search was
  // started, SearchThread is already 0 and the wait ends at once.
  ~FileSearch() override {
    WBSOServer *s = server_.get();
    {
      wscore::SectionLock lock(wscore::CS_SERVER, "server", __LINE__);
      s->Flags |= wscore::SERVER_SHUT_DOWN;
    }
    VltWbsoSignalSearchThread(s);
    EXPECT_TRUE(sbxtest::eventually([&] {
      wscore::SectionLock lock(wscore::CS_SERVER, "server", __LINE__);
      return s->SearchThread == 0;
    }));
  }
  std::string host(const std::string &rel) { return tr_.host() + rel; }
  // Declared before server_, so the directory exists when the server is built and outlives it on
  // destruction.
  sbxtest::TempRoot tr_;
  wssvctest::TestServer server_;
};

TEST_F(FileSearch, FindsEveryCopyIgnoringCaseThenCompletes) {
  Seen seen;
  // Only the last part of the Windows path counts for the match: the copies lie in /opt/agent and
  // /usr/lib.
  WBSOFileEntry entry{nullptr, "C:\\WINNT\\System32\\snmp.dll", reinterpret_cast<void *>(42)};
  EXPECT_EQ(WBSOCheckList(server_.get(), &entry, record, &seen), SEARCH_GO_ON);
  // Sorted because the test does not depend on the order of the walk.
  std::sort(seen.found.begin(), seen.found.end());
  EXPECT_EQ(seen.found,
            (std::vector<std::string>{host("/opt/agent/snmp.dll"), host("/usr/lib/SNMP.DLL")}));
  EXPECT_EQ(seen.states.front(), SEARCH_NEW);
  EXPECT_EQ(seen.states.back(), SEARCH_COMPLETE);
  EXPECT_EQ(std::count(seen.states.begin(), seen.states.end(), SEARCH_FOUND), 2);
  EXPECT_EQ(seen.entries[0], "C:\\WINNT\\System32\\snmp.dll");  // the request's own copy
  // The user value is the pointer passed to WBSOCheckList, not the 42 held by the entry.
  for (void *user : seen.user_values) EXPECT_EQ(user, &seen);
  std::sort(seen.sizes.begin(), seen.sizes.end());
  EXPECT_EQ(seen.sizes, (std::vector<uint32_t>{5, 7}));
}

TEST_F(FileSearch, StartingCallbackCanRefuse) {
  Seen seen;
  seen.start_answer = SEARCH_USER_ABORT;
  WBSOFileEntry entry{nullptr, "snmp.dll", nullptr};
  EXPECT_EQ(WBSOCheckList(server_.get(), &entry, record, &seen), SEARCH_USER_ABORT);
  EXPECT_EQ(seen.states, (std::vector<int>{SEARCH_NEW}));
  // The refusal came before a search thread was started.
  EXPECT_EQ(server_.get()->SearchThread, 0u);
}

// The thread works on this object's entry and seen, so it has to be joined before the object dies.
struct Joiner {
  Seen seen;
  WBSOFileEntry entry{nullptr, "VLTWBSD.INI", nullptr};
  std::thread thread;
};

// Start callback of the first request: a second requester queues before the walk begins.
int start_with_joiner(WBSOServer *server, void *user) {
  auto *joiner = static_cast<Joiner *>(user);
  joiner->thread = std::thread([server, joiner] {
    EXPECT_EQ(WBSOCheckList(server, &joiner->entry, record, &joiner->seen), SEARCH_GO_ON);
  });
  wscore::OSSleep(50);  // let it reach its wait
  return SEARCH_GO_ON;
}

struct QuitterAndJoiner {
  Joiner joiner;
  Seen quitter;
};

// The SEARCH_NEW call is used to launch the joiner and is not recorded, so the quitter's states
// begin with its first find.
int quit_at_first_find(WBSOServer *server, void *user) {
  auto *both = static_cast<QuitterAndJoiner *>(user);
  if (GetSearchRequestState(server) == SEARCH_NEW) return start_with_joiner(server, &both->joiner);
  return record(server, &both->quitter);
}

TEST_F(FileSearch, FindCallbackAbortsItsOwnRequestOnly) {
  QuitterAndJoiner both;
  both.quitter.find_answer = 0;
  WBSOFileEntry dll{nullptr, "snmp.dll", nullptr};
  // Leaving at a find still returns SEARCH_GO_ON, unlike a refusal at the start.
  EXPECT_EQ(WBSOCheckList(server_.get(), &dll, quit_at_first_find, &both), SEARCH_GO_ON);
  // Joined first, because the joiner's results are read below without its lock.
  both.joiner.thread.join();
  Seen &quitter = both.quitter;
  Seen &stayer = both.joiner.seen;
  // The tree holds two copies, so a single find shows that the answer 0 took effect.
  EXPECT_EQ(quitter.found.size(), 1u);
  EXPECT_EQ(quitter.states.back(), SEARCH_FOUND);  // no completion call after the abort
  EXPECT_EQ(stayer.found, (std::vector<std::string>{host("/opt/agent/deep/er/vltwbsd.ini")}));
  EXPECT_EQ(stayer.states.back(), SEARCH_COMPLETE);
}

TEST_F(FileSearch, ThreadSleepsBetweenSearchesAndServesTheNext) {
  Seen first, second;
  WBSOFileEntry entry{nullptr, "other.txt", nullptr};
  EXPECT_EQ(WBSOCheckList(server_.get(), &entry, record, &first), SEARCH_GO_ON);
  EXPECT_NE(server_.get()->SearchThread, 0u);  // still there, waiting for a signal
  EXPECT_EQ(WBSOCheckList(server_.get(), &entry, record, &second), SEARCH_GO_ON);
  EXPECT_EQ(second.found, (std::vector<std::string>{host("/etc/other.txt")}));
  EXPECT_EQ(second.states.front(), SEARCH_FOUND);  // only the first request gets the start call
}

}  // namespace
