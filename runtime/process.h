// The suite's one way to start other programs: posix_spawn, so nothing runs in the child between
// the fork and the exec (no log line, no lock, no allocation), and the child starts with every
// signal at its default and none blocked, whatever the caller's threads have set. No caller
// changes the process-wide SIGCHLD disposition around a run.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace rt {

// Where a shell command's standard error goes.
enum class ShellErr { CAPTURE, DISCARD };  // into the output pipe, or to /dev/null

enum class RunResult { OK, PIPE_FAILED, SPAWN_FAILED, READ_FAILED, WAIT_FAILED };

// Called with each piece of the command's output as it arrives.
using OutputSink = std::function<void(const char *data, size_t len)>;

// Runs `command` with /bin/sh -c, hands its standard output (and standard error with CAPTURE) to
// sink until the pipe ends, and reaps the child. With wait_status given, stores the child's wait
// status there: from waitpid where the caller's process keeps its children waitable, else (SIGCHLD
// ignored: the system reaps them) as an exit status the shell reports on its own status pipe.
[[nodiscard]] RunResult shell_run(const char *command, ShellErr err, const OutputSink &sink,
                                  int *wait_status = nullptr);

// Starts `file` (looked up in PATH like execvp) with argv, its descriptors and environment ours
// (descriptors marked CLOEXEC excepted). 0 with *pid set; otherwise the spawn's error number
// (a program that cannot be run is reported here, in the parent).
[[nodiscard]] int spawn_program(const char *file, char *const argv[], pid_t *pid);

// The full path of an executable program: itself when the name holds a '/' (when it is an
// executable file), else the first directory of PATH, then of /usr/local/bin, /bin, /usr/bin,
// /usr/sbin, that holds an executable file of that name. Empty when there is none.
std::string find_program(const char *name);

}  // namespace rt
