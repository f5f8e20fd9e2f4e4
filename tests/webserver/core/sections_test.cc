/*
 * Checks the numbered critical sections: the lines they write to the debug file, the orders in
 * which they may be nested, and the function that judges those orders. The trace tests open a
 * debug file in a temporary root, enter and leave sections, and then search its text. The order
 * tests work in two ways: real threads nest the sections all at once, and SectionOrderBroken is
 * asked about sets of held sections without a lock being taken.
 */
#include "webserver/core/sections.h"

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <thread>
#include <vector>

#include "tests/webserver/core/support.h"

namespace {

using namespace wscore;

TEST(Sections, InvalidNumbersAreReportedAndIgnored) {
  sbxtest::TempRoot tr;
  std::string path = wscoretest::open_debug_file(tr);
  // The last argument is the caller's line number and comes back after the #, so 10 and 11 tell
  // the two messages apart.
  OSCriticalSection(9, "server", 10);
  OSEndCriticalSection(9, "server", 11);
  std::string text = wscoretest::debug_text(path);
  EXPECT_NE(text.find("OSCriticalSection 9 server#10 invalid\n"), std::string::npos);
  EXPECT_NE(text.find("OSEndCriticalSection 9 server#11 invalid\n"), std::string::npos);
}

TEST(Sections, OnlySectionsTwoToEightAreTraced) {
  sbxtest::TempRoot tr;
  std::string path = wscoretest::open_debug_file(tr);
  wscoretest::set_categories(DEBUG_THREADS);
  for (int n = 0; n < CRITICAL_SECTION_COUNT; n++) {
    // Entering and leaving use numbers 100 apart: section 3 must show up as http#103 and http#203.
    OSCriticalSection(n, "http", 100 + n);
    OSEndCriticalSection(n, "http", 200 + n);
  }
  std::string text = wscoretest::debug_text(path);
  for (int n = 0; n < CRITICAL_SECTION_COUNT; n++) {
    std::string waiting = "OSCriticalSection " + std::to_string(n) + " http#" +
                          std::to_string(100 + n) + " waiting...\n";
    std::string cont = "OSCriticalSection " + std::to_string(n) + " http#" +
                       std::to_string(100 + n) + " continue...\n";
    std::string end =
        "OSEndCriticalSection " + std::to_string(n) + " http#" + std::to_string(200 + n) + "\n";
    bool traced = n >= 2;
    EXPECT_EQ(text.find(waiting) != std::string::npos, traced) << n;
    EXPECT_EQ(text.find(cont) != std::string::npos, traced) << n;
    EXPECT_EQ(text.find(end) != std::string::npos, traced) << n;
  }
}

// Threads take the sections in every order the library uses, with allocations and debug lines
// innermost, all at once; the run ends only if no order can deadlock against another.
TEST(Sections, DocumentedOrdersRunTogetherWithoutDeadlock) {
  sbxtest::TempRoot tr;
  wscoretest::open_debug_file(tr);
  const std::vector<std::vector<int>> orders = {
      {CS_RECONFIGURE, CS_SESSION}, {CS_RECONFIGURE, CS_SERVER},
      {CS_SESSION, CS_SERVER},      {CS_SESSION, CS_SERVERFILE},
      {CS_SERVER, CS_SERVERFILE},   {CS_SERVER, CS_TEMPLATE},
      {CS_FORM, CS_SERVER},         {CS_SESSION, CS_SERVER, CS_SERVERFILE},
  };
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  // The index t is copied into the lambda because the loop changes it while threads run. The rest
  // is taken by reference, which holds because the threads are joined before the test ends.
  for (size_t t = 0; t < orders.size(); t++)
    threads.emplace_back([&, t] {
      uint32_t root = 0;
      for (int i = 0; i < 300; i++) {
        for (int n : orders[t]) OSCriticalSection(n, "server", __LINE__);
        void *p = VltWbsoCallocMemory(&root, nullptr, 1, 16, "server", __LINE__);
        DebugPrint("order %zu round %d\n", t, i);
        VltWbsoFreeMemory(p, "server", __LINE__);
        for (auto it = orders[t].rbegin(); it != orders[t].rend(); ++it)
          OSEndCriticalSection(*it, "server", __LINE__);
      }
      done++;
    });
  // Each thread adds one to done after its 300 rounds, so a deadlock shows as a count that stays
  // short for 60 s.
  EXPECT_TRUE(sbxtest::eventually([&] { return done == static_cast<int>(orders.size()); }, 60000));
  for (auto &th : threads) th.join();
}

// Bit n stands for section n: sections 5 and 6 give the mask 0x60, and an empty list gives 0.
constexpr unsigned held(std::initializer_list<CriticalSection> list) {
  unsigned mask = 0;
  for (CriticalSection n : list) mask |= 1u << n;
  return mask;
}

TEST(Sections, TheWrittenOrdersAreChecked) {
  struct Case {
    unsigned held;
    CriticalSection taking;
    // True when the section to be taken is already held or belongs before a held one, be it
    // directly or through a chain of orders.
    bool broken;
  } cases[] = {
      {held({CS_RECONFIGURE}), CS_SESSION, false},
      {held({CS_RECONFIGURE, CS_SESSION}), CS_SERVER, false},
      {held({CS_SESSION}), CS_SERVERFILE, false},
      {held({CS_SERVER}), CS_TEMPLATE, false},
      {held({CS_FORM}), CS_SERVER, false},
      {held({CS_SERVER, CS_POOL}), CS_DEBUG, false},
      {held({CS_SERVER}), CS_DIRECTORY, false},  // an order the list does not write
      {held({CS_DIRECTORY}), CS_SERVER, false},
      {held({CS_SERVER}), CS_SERVER, true},  // no section is taken twice
      {held({CS_SERVER}), CS_RECONFIGURE, true},
      {held({CS_SERVER}), CS_SESSION, true},
      {held({CS_SESSION}), CS_RECONFIGURE, true},  // 5 before 6
      {held({CS_SERVERFILE}), CS_SERVER, true},
      {held({CS_TEMPLATE}), CS_SESSION, true},  // 6 before 2 before 7
      {held({CS_SERVER}), CS_FORM, true},
      {held({CS_POOL}), CS_SERVER, true},
      {held({CS_DEBUG}), CS_POOL, true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(SectionOrderBroken(c.held, c.taking), c.broken) << c.held << " then " << c.taking;
}

}  // namespace
