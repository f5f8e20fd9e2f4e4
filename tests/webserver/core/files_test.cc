/*
 * Checks the file layer on real files in a temporary root: opening with flags and a lock,
 * directory creation, the console log, and size, time and truncation calls. Results are read back
 * through separate calls such as stat or a fresh read, so a return value alone does not pass a
 * test. The lock test needs a second process, and two pipes keep its steps in order.
 */
#include "webserver/core/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/fixtures.h"

namespace {

using namespace wscore;

// Gives 0 when stat fails, so a missing file cannot match the nonzero modes expected below. The
// mask drops the file type and keeps the permission and special bits.
mode_t mode_of(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Returns void because ASSERT needs it; a failed write leaves this helper only, and the calling
// test carries on.
void write_fd(int fd, const char *text) {
  ASSERT_EQ(write(fd, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
}

TEST(LockedOpen, FlagsCreateTruncateAppendAndExclusive) {
  sbxtest::TempRoot tr;
  std::string path = tr.root() + "/VLTWBSD.CFG";
  struct Case {
    const char *before;  // nullptr: file missing
    // Bit 0x40 is the creation flag, yet the first row expects plain 0x2 to create a missing file
    // as well.
    int flags;
    const char *write;
    const char *after;
    bool opens;
  } cases[] = {
      {nullptr, 0x2, "", "", true},           // created empty
      {"old", 0x442, "new", "oldnew", true},  // every write appends
      {"old", 0x202, "x", "x", true},         // truncated
      {"old", 0x2, "x", "xld", true},         // plain update at offset 0
      {"old", 0x280, "x", "old", false},      // exclusive: EEXIST, untouched
      {nullptr, 0x280, "new", "new", true},
  };
  for (const Case &c : cases) {
    // Removes what the previous row left. Otherwise the last row, which expects a missing file,
    // would be refused with EEXIST.
    unlink(path.c_str());
    if (c.before != nullptr) tr.write("VLTWBSD.CFG", c.before);
    errno = 0;
    int fd = OSOpenLockedFile(path.c_str(), c.flags, OS_LOCK_WRITE, 0600);
    EXPECT_EQ(fd >= 0, c.opens) << c.flags;
    if (fd >= 0) {
      write_fd(fd, c.write);
      close(fd);
    } else {
      EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(sbxtest::read_file(path), c.after) << std::hex << c.flags;
  }
}

// The first open asks for 0600 but has bit 0x40, so 0664 is expected; 0x280 lacks that bit and
// keeps 0600. Under a common 022 mask a plain open would turn 0664 into 0644, so the exact value
// matters.
TEST(LockedOpen, CreationFlagSetsMode0664OtherwiseTheGivenMode) {
  sbxtest::TempRoot tr;
  int fd = OSOpenLockedFile((tr.root() + "/a").c_str(), 0x40, OS_LOCK_NONE, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(mode_of(tr.root() + "/a"), 0664u);
  fd = OSOpenLockedFile((tr.root() + "/b").c_str(), 0x280, OS_LOCK_WRITE, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(mode_of(tr.root() + "/b"), 0600u);
}

TEST(LockedOpen, ExclusiveCreationRefusesASymbolicLink) {
  sbxtest::TempRoot tr;
  // The target is never created, so the link dangles. An open that followed it would make the
  // target, which the last check would notice.
  std::string target = tr.root() + "/target";
  ASSERT_EQ(symlink(target.c_str(), (tr.root() + "/link").c_str()), 0);
  EXPECT_EQ(OSOpenLockedFile((tr.root() + "/link").c_str(), 0x280, OS_LOCK_WRITE, 0600), -1);
  EXPECT_FALSE(sbxtest::file_exists(target));
}

// Another process holds the lock: the open is refused without waiting and leaks nothing.
TEST(LockedOpen, LockHeldByAnotherProcessIsRefused) {
  sbxtest::TempRoot tr;
  std::string path = tr.root() + "/VLTWBSD.ACL";
  // The child writes to ready once it has tried the lock, then blocks on release, keeping its
  // descriptor and lock until the parent has finished its checks.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = OSOpenLockedFile(path.c_str(), 0x2, OS_LOCK_WRITE, 0600);
    char c = fd >= 0 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    // Ends the child at once, without returning into the test runner or running the fixtures'
    // destructors a second time.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  // Without a lock really held by the child, the refusals below would prove nothing.
  ASSERT_EQ(c, 'y');
  int open_before = 0;
  // F_GETFD fails on a number that is not open, so this counts open descriptors below 1024. The
  // pipes are in both counts, so a difference can only come from the refused opens.
  for (int fd = 0; fd < 1024; fd++) open_before += fcntl(fd, F_GETFD) != -1;
  // A write lock excludes readers too, so both types must be refused.
  for (int type : {OS_LOCK_WRITE, OS_LOCK_READ}) {
    errno = 0;
    EXPECT_EQ(OSOpenLockedFile(path.c_str(), 0x2, type, 0600), -1) << type;
    // POSIX lets a conflicting record lock report either value.
    EXPECT_TRUE(errno == EAGAIN || errno == EACCES) << errno;
  }
  int open_after = 0;
  for (int fd = 0; fd < 1024; fd++) open_after += fcntl(fd, F_GETFD) != -1;
  EXPECT_EQ(open_after, open_before);
  int fd = OSOpenLockedFile(path.c_str(), 0x2, OS_LOCK_NONE, 0600);  // no lock asked: opens
  EXPECT_GE(fd, 0);
  close(fd);
  (void)!write(release[1], "x", 1);
  int status;
  // The child's exit drops its lock; opening before that could still be refused.
  waitpid(pid, &status, 0);
  fd = OSOpenLockedFile(path.c_str(), 0x2, OS_LOCK_WRITE, 0600);
  EXPECT_GE(fd, 0);
  close(fd);
}

TEST(Files, DirectoryModeIsNotNarrowedByTheMask) {
  sbxtest::TempRoot tr;
  // With this mask a bare mkdir would cut 0775 down to 0700. The mask belongs to the whole
  // process, so it is put back before the checks.
  mode_t old = umask(077);
  EXPECT_EQ(OSCreateDirectory((tr.root() + "/ini").c_str()), 0);
  EXPECT_EQ(OSCreateDirectory((tr.root() + "/cache").c_str(), 0700), 0);
  umask(old);
  EXPECT_EQ(mode_of(tr.root() + "/ini"), 0775u);
  EXPECT_EQ(mode_of(tr.root() + "/cache"), 0700u);
  EXPECT_NE(OSCreateDirectory((tr.root() + "/ini").c_str()), 0);
}

TEST(Files, ConsoleBugAppendsWholeTextsUnderTheSuiteRoot) {
  sbxtest::TempRoot tr;
  // The text is lost without an error, and the final comparison shows that it is not kept for
  // later.
  OSAppendConsoleBug("dropped: no directory yet\n");
  sbxtest::mkdirs(tr.suite() + "/var/spool/veltra/wbem");
  OSAppendConsoleBug("one\n");
  OSAppendConsoleBug("two\n");
  EXPECT_EQ(sbxtest::read_file(tr.suite() + "/var/spool/veltra/wbem/console.bug"), "one\ntwo\n");
}

TEST(Files, SizeTellAndTruncate) {
  sbxtest::TempRoot tr;
  int fd = OSOpenLockedFile((tr.root() + "/f").c_str(), 0x2, OS_LOCK_NONE, 0600);
  write_fd(fd, "hello world");
  EXPECT_EQ(OSGetFileSize(fd), 11);
  EXPECT_EQ(OSTell(fd), 11);
  EXPECT_EQ(OSTruncateFile(fd, 5), 0);
  EXPECT_EQ(OSGetFileSize(fd), 5);
  close(fd);
  struct stat st;
  EXPECT_EQ(OSStat((tr.root() + "/f").c_str(), &st), 0);
  EXPECT_NE(OSStat((tr.root() + "/missing").c_str(), &st), 0);
  // Access time comes first and modification time second, so st_mtime must be 2000.
  time_t times[2] = {1000, 2000};
  EXPECT_EQ(OSSetFileTime((tr.root() + "/f").c_str(), times), 0);
  EXPECT_EQ(OSStat((tr.root() + "/f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 2000);
}

}  // namespace
