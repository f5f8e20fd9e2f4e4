// Log lines of all three daemons.
//
// A line is "<Mon dd hh:mm:ss> <host> <program>[<pid>]: <text>". The prefix is built once by
// agentlog_init; the caller's format supplies the line end. Process-wide; one thread at a time
// builds the prefix (at start-up), any thread may write lines.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace rt {

inline constexpr int LOG_PREFIX_MAX = 103;

// Builds the prefix "%s %s[%d]: " from the node name (cut at its first '.'), the part of argv0
// after its last '/' and the process id. 0, or -1 when the prefix does not fit.
[[nodiscard]] int agentlog_init(const char *argv0);

// One log line on the stream, flushed. Number of characters written, or -1 (the line is lost).
int agentlog_fprintf(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int agentlog_vfprintf(FILE *stream, const char *format, va_list ap);

// The same on the log stream: stderr, unless agentlog_set_stream chose another.
int agentlog_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Sends agentlog_printf's lines to stream (null: back to stderr). For fuzz targets, whose
// stderr carries the fuzzer's report and must not fill with a line per input.
void agentlog_set_stream(FILE *stream);

// The prefix as built by agentlog_init ("" before it).
const char *agentlog_prefix();

}  // namespace rt
