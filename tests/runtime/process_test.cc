/*
 * Runs real child processes to check exit statuses, captured output, inherited signal state and
 * program lookup. Shell commands go through run, which collects the callback's data and the wait
 * status in a Ran. Some tests change state of the whole process, namely the SIGCHLD action, the
 * signal mask or PATH, and put it back afterwards, because later tests in the same process would
 * inherit it.
 */
#include "runtime/process.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/fixtures.h"

namespace {

struct Ran {
  rt::RunResult result;
  std::string out;
  int status;
};

Ran run(const char *command, rt::ShellErr err = rt::ShellErr::CAPTURE) {
  Ran r{};
  // On Linux -1 does not satisfy WIFEXITED, so a run that leaves the status unset cannot pass for
  // an exit with code 0.
  r.status = -1;
  r.result = rt::shell_run(
      command, err, [&](const char *d, size_t n) { r.out.append(d, n); }, &r.status);
  return r;
}

// Sets SIGCHLD to SIG_IGN for its lifetime, as the daemons do.
class IgnoringChildren {
 public:
  IgnoringChildren() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    // The previous action goes into old_ and the destructor reinstates it, so the object's scope
    // decides how long SIGCHLD is ignored.
    sigaction(SIGCHLD, &ign, &old_);
  }
  ~IgnoringChildren() { sigaction(SIGCHLD, &old_, nullptr); }

 private:
  struct sigaction old_ {};
};

// While SIGCHLD is ignored, the kernel discards a child's status and waitpid fails with ECHILD.
// The exit code must reach the caller even then, so the same commands run under both settings. "if
// then fi" is a syntax error, for which the shell exits with 2.
TEST(ShellRun, ExitStatusWithAndWithoutWaitableChildren) {
  for (bool ignore : {false, true}) {
    SCOPED_TRACE(ignore ? "SIGCHLD ignored" : "SIGCHLD default");
    // Destroyed at the end of each loop pass, after the check that the action is unchanged.
    std::unique_ptr<IgnoringChildren> ign(ignore ? new IgnoringChildren : nullptr);
    struct {
      const char *command;
      int code;
    } cases[] = {
        {"true", 0}, {"exit 7", 7}, {"false; exit", 1}, {"echo a; (exit 5)", 5}, {"if then fi", 2}};
    for (const auto &c : cases) {
      Ran r = run(c.command, rt::ShellErr::DISCARD);
      EXPECT_EQ(r.result, rt::RunResult::OK) << c.command;
      ASSERT_TRUE(WIFEXITED(r.status)) << c.command;
      EXPECT_EQ(WEXITSTATUS(r.status), c.code) << c.command;
    }
    struct sigaction now {};
    sigaction(SIGCHLD, nullptr, &now);
    EXPECT_EQ(now.sa_handler == SIG_IGN, ignore);  // never touched by the run
  }
}

TEST(ShellRun, StandardErrorCapturedOrDiscarded) {
  EXPECT_EQ(run("echo out; echo err >&2").out, "out\nerr\n");
  EXPECT_EQ(run("echo out; echo err >&2", rt::ShellErr::DISCARD).out, "out\n");
}

// Ignored signals and the signal mask survive exec. The test therefore ignores SIGCHLD and blocks
// SIGTERM in the parent first; without a reset, both would show up in the child's /proc status.
TEST(ShellRun, ChildStartsWithDefaultSignalsAndNoneBlocked) {
  IgnoringChildren ign;
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
  // exec: grep reads the state the spawned shell had (a shell blocks signals around its forks).
  Ran r = run("exec grep -E '^Sig(Blk|Ign):' /proc/self/status");
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_NE(r.out.find("SigBlk:\t0000000000000000"), std::string::npos) << r.out;
  // The C library keeps a signal or two of its own ignored; SIGCHLD (bit 17) is not one.
  size_t at = r.out.find("SigIgn:\t");
  ASSERT_NE(at, std::string::npos);
  // The 8 skips "SigIgn:" and its tab. The mask is hexadecimal with signal n at bit n - 1, so
  // signal 17 is tested with 0x10000.
  unsigned long long ignored = std::strtoull(r.out.c_str() + at + 8, nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGCHLD - 1)), 0u) << r.out;
}

TEST(SpawnProgram, StartsAProgramAndReportsOneThatCannotRun) {
  char echo[] = "true";
  char *argv[] = {echo, nullptr};
  pid_t pid = -1;
  ASSERT_EQ(rt::spawn_program("true", argv, &pid), 0);
  // A started program is left to the caller to reap. A program that cannot run shows in the return
  // value instead, so no wait follows the second call.
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  char missing[] = "sbx-no-such-program";
  char *argv2[] = {missing, nullptr};
  EXPECT_NE(rt::spawn_program(missing, argv2, &pid), 0);
}

TEST(FindProgram, PathThenTheUsualDirectoriesAndNeverRunsTheName) {
  sbxtest::TempRoot tr;
  std::string bin = tr.root() + "/bin";
  tr.write("bin/tool", "#!/bin/sh\n");
  tr.write("bin/plain", "not executable");
  ASSERT_EQ(chmod((bin + "/tool").c_str(), 0755), 0);
  const char *old = std::getenv("PATH");
  std::string saved = old ? old : "";
  // The missing directory and the empty element between the colons must be passed over to reach
  // bin. The old PATH was copied first, because setenv may invalidate the pointer from getenv.
  setenv("PATH", ("/nonexistent::" + bin).c_str(), 1);
  EXPECT_EQ(rt::find_program("tool"), bin + "/tool");
  EXPECT_EQ(rt::find_program("plain"), "");
  EXPECT_EQ(rt::find_program("none"), "");
  EXPECT_EQ(rt::find_program((bin + "/tool").c_str()), bin + "/tool");
  EXPECT_EQ(rt::find_program((bin + "/none").c_str()), "");
  EXPECT_EQ(rt::find_program(""), "");
  unsetenv("PATH");
  EXPECT_EQ(rt::find_program("tool"), "");
  EXPECT_EQ(rt::find_program("sh"), "/bin/sh");  // the usual directories still count
  setenv("PATH", saved.c_str(), 1);

  std::string marker = tr.root() + "/ran";
  // If the name ever reached a shell, either touch would create the marker file.
  std::string evil = "x; touch " + marker + "; $(touch " + marker + ")";
  EXPECT_EQ(rt::find_program(evil.c_str()), "");
  EXPECT_FALSE(sbxtest::file_exists(marker));
}

}  // namespace
