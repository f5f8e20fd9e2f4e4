// Shell commands through /bin/sh -c with captured output, and mail through a mail command.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/fd.h"
#include "runtime/lib.h"
#include "runtime/log.h"
#include "runtime/paths.h"
#include "runtime/process.h"
#include "runtime/regtree.h"

namespace rt {

namespace {

// Makes sure dir is our private directory: a real directory of ours, no access for others.
bool private_dir(const std::string &dir) {
  // make_dirs reports no errors, so the checks below decide whether the directory is usable.
  make_dirs(dir.c_str(), 1);
  struct stat st;
  // lstat does not follow a symbolic link, so a link placed at dir fails S_ISDIR even if it points
  // to a directory.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

// On entry *length is the size of buffer, on success the number of bytes kept. A size of 80 keeps
// at most 79 bytes plus the NUL. *exit_status receives the raw wait status, to be taken apart with
// WIFEXITED and WEXITSTATUS. When the pipe, spawn or wait fails, both are left as they were.
int process_linux_cmd(const char *command, char *buffer, int *length, int *exit_status) {
  // The first cap bytes are kept, the rest read and dropped so the child never blocks.
  size_t cap = (buffer != nullptr && *length > 0) ? static_cast<size_t>(*length) - 1 : 0;
  size_t kept = 0;
  auto keep = [&](const char *data, size_t len) {
    size_t take = len < cap - kept ? len : cap - kept;
    std::memcpy(buffer + kept, data, take);
    kept += take;
  };
  int status = 0;
  RunResult r = shell_run(command, ShellErr::CAPTURE, keep, &status);
  // Terminated before the result is examined, so the buffer holds a valid string on the error
  // returns as well.
  if (buffer != nullptr && *length > 0) buffer[kept] = '\0';
  switch (r) {
    case RunResult::PIPE_FAILED:
      agentlog_printf("process_linux_cmd: pipe() failed! command=%s\n", command);
      return -1;
    case RunResult::SPAWN_FAILED:
      agentlog_printf("process_linux_cmd: fork() failed! command=%s\n", command);
      return -1;
    case RunResult::WAIT_FAILED:
      agentlog_printf("process_linux_cmd: waitpid() failed! command=%s\n", command);
      return -1;
    // The wait status is still handed over here, but a length of -1 marks the captured output as
    // incomplete.
    case RunResult::READ_FAILED:
      if (exit_status != nullptr) *exit_status = status;
      agentlog_printf("process_linux_cmd: read() failed! command=%s\n", command);
      *length = -1;
      return -1;
    case RunResult::OK:
      break;
  }
  if (exit_status != nullptr) *exit_status = status;
  *length = static_cast<int>(kept);
  return 0;
}

// Spools the text to a temporary file and runs the mail command with that file as its standard
// input. mail_command reaches the shell unquoted, so it may carry its own arguments. Only a normal
// exit with status 0 counts as sent, and the spool file is removed either way.
int send_mail(const char *mail_command, const char *text) {
  std::string dir = suite_path(SPOOL_DIR) + "/tmp";
  std::string name = dir + "/mail.XXXXXX";
  if (!private_dir(dir)) {
    agentlog_printf("%s: Can't %s file: %s (PEER3020)\n", "send_mail", "open", name.c_str());
    return -1;
  }
  Fd fd(mkstemp(name.data()));  // mode 0600, a name nobody can predict
  if (fd.get() < 0) {
    agentlog_printf("%s: Can't %s file: %s (PEER3020)\n", "send_mail", "open", name.c_str());
    return -1;
  }
  if (!write_all(fd.get(), text, std::strlen(text))) {
    agentlog_printf("%s: Can't %s file: %s (PEER3020)\n", "send_mail", "write", name.c_str());
    unlink(name.c_str());
    return -1;
  }
  fd.reset();

  std::string command = std::string(mail_command) + " < " + shell_quote(name.c_str());
  char out[80];
  int len = sizeof out;
  int status = 0;
  int rc = process_linux_cmd(command.c_str(), out, &len, &status);
  unlink(name.c_str());
  if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    agentlog_printf("%s: Can't send UNIX mail message: %s  (PEER3021)\n", "send_mail",
                    mail_command);
    return -1;
  }
  return 0;
}

// Returns a malloc'd copy with a newline added, which the caller must free. The text, newline and
// NUL take len + 2 of the len + 81 bytes, leaving 79 for the caller to append to.
char *make_mail_text(const char *text) {
  size_t len = std::strlen(text);
  char *copy = static_cast<char *>(std::malloc(len + 1 + 80));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, len);
  copy[len] = '\n';
  copy[len + 1] = '\0';
  return copy;
}

// Within single quotes the shell treats only the quote itself specially, so each one closes the
// string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string shell_quote(const char *text) {
  std::string q = "'";
  for (const char *p = text; *p; ++p) {
    if (*p == '\'')
      q += "'\\''";
    else
      q += *p;
  }
  return q + "'";
}

std::string shell_quote_glob(const char *path) {
  std::string out;
  std::string run;
  auto flush = [&] {
    if (!run.empty()) out += shell_quote(run.c_str());
    run.clear();
  };
  for (const char *p = path; *p; ++p) {
    if (*p == '*' || *p == '?') {
      flush();
      out += *p;
    } else {
      run += *p;
    }
  }
  flush();
  return out.empty() ? "''" : out;
}

}  // namespace rt
