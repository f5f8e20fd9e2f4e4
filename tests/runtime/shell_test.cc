/*
 * Runs real shell commands through rt::process_linux_cmd and rt::send_mail and checks return code,
 * captured text, wait status and leftover files. The command cases go through run(), which owns
 * the buffer and returns everything in one Captured. The mail cases share a fixture whose
 * temporary root decides where the spool directory lies.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/lib.h"
#include "runtime/paths.h"
#include "tests/support/fixtures.h"

namespace {

struct Captured {
  int rc;
  std::string out;
  int length;
  int status;
};

// length goes in as the buffer's capacity and comes back as the number of bytes captured. The X
// filling makes a missing NUL visible as trailing X in out.
Captured run(const std::string &command, int capacity = 256) {
  std::string buf(static_cast<size_t>(capacity), 'X');
  Captured c{};
  c.length = capacity;
  c.rc = rt::process_linux_cmd(command.c_str(), buf.data(), &c.length, &c.status);
  c.out = buf.c_str();
  return c;
}

TEST(ProcessLinuxCmd, CapturesStdoutAndStderrAndTerminates) {
  struct Case {
    const char *command;
    int capacity;
    const char *out;
    int length;
  } cases[] = {
      {"echo hello", 256, "hello\n", 6},
      {"echo oops 1>&2", 256, "oops\n", 5},
      {"printf abc; printf def 1>&2", 256, "abcdef", 6},
      {"true", 256, "", 0},
      {"echo hello", 1, "", 0},     // room for the NUL only
      {"echo hello", 4, "hel", 3},  // cut at the buffer, still terminated
  };
  for (const Case &c : cases) {
    Captured r = run(c.command, c.capacity);
    EXPECT_EQ(r.rc, 0) << c.command;
    EXPECT_EQ(r.out, c.out) << c.command;
    EXPECT_EQ(r.length, c.length) << c.command;
  }
}

TEST(ProcessLinuxCmd, DrainsLargeOutputSoTheChildFinishes) {
  // A million bytes overfill a pipe, so the child would block if reading stopped once the 16-byte
  // buffer was full. 15 characters and the NUL are kept.
  Captured r = run("head -c 1000000 /dev/zero | tr '\\0' a; echo done > /dev/null", 16);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, std::string(15, 'a'));
  EXPECT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

TEST(ProcessLinuxCmd, ReportsExitStatusEvenWhenSigchldIsIgnored) {
  struct sigaction ign {
  }, old{};
  // With SIGCHLD ignored the kernel reaps children itself, and the status 3 would be lost if this
  // setting stayed in force during the call.
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &ign, &old), 0);
  Captured r = run("exit 3");
  struct sigaction after {};
  // Restores and samples in one call, before a failing ASSERT can leave the test.
  sigaction(SIGCHLD, &old, &after);
  EXPECT_EQ(r.rc, 0);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 3);
  EXPECT_EQ(after.sa_handler, SIG_IGN);  // the caller's setting is back
}

class SendMail : public ::testing::Test {
 protected:
  sbxtest::TempRoot tr;
  std::string mail_dir() const { return tr.suite() + std::string(rt::SPOOL_DIR) + "/tmp"; }
};

TEST_F(SendMail, HandsTheTextToTheCommandAndLeavesNoFile) {
  std::string out = tr.root() + "/got";
  std::string command = "cat > " + rt::shell_quote(out.c_str());
  // A shell would expand or choke on these characters if the text became part of the command line.
  ASSERT_EQ(rt::send_mail(command.c_str(), "trap 'x' $(id) `id`\n"), 0);
  EXPECT_EQ(sbxtest::read_file(out), "trap 'x' $(id) `id`\n");
  struct stat st;
  ASSERT_EQ(stat(mail_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(std::filesystem::is_empty(mail_dir()));
}

TEST_F(SendMail, FailingCommandIsAFailure) {
  // cat drains the input first, so the failure comes from the exit code alone.
  EXPECT_EQ(rt::send_mail("cat > /dev/null; exit 1", "text"), -1);
  EXPECT_TRUE(std::filesystem::is_empty(mail_dir()));
}

TEST_F(SendMail, SpoolPathWithBlanksAndQuotesIsOneWord) {
  std::string odd = tr.root() + "/it's a root";
  setenv("SBX_ROOT", odd.c_str(), 1);
  std::string out = tr.root() + "/got";
  std::string command = "cat > " + rt::shell_quote(out.c_str());
  EXPECT_EQ(rt::send_mail(command.c_str(), "hello"), 0);
  EXPECT_EQ(sbxtest::read_file(out), "hello");
}

TEST_F(SendMail, RefusesAMailDirectoryOwnedBySomeoneElse) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the directory away";
  sbxtest::mkdirs(mail_dir());
  ASSERT_EQ(chown(mail_dir().c_str(), 65534, 65534), 0);
  EXPECT_EQ(rt::send_mail("cat > /dev/null", "text"), -1);
}

TEST(MakeMailText, AppendsNewline) {
  char *t = rt::make_mail_text("abc");
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "abc\n");
  // The text is malloc memory that the caller owns.
  free(t);
}

}  // namespace
