// Small helpers of the agents and the peer manager: shell commands and mail, byte/text/time
// helpers, and the table of the maker's MIB groups the suite serves.
//
// Results follow the library's convention: 0 for success, -1 for failure. Heap results are
// malloc'ed and belong to the caller (free()). Functions that keep static state say so; they
// are for one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rt {

// ---- shell and mail -------------------------------------------------------------------------

// Runs `command` with /bin/sh -c (shell_run of process.h), its stdout and stderr captured. Reads
// until the pipe ends or `buffer` holds *length - 1 bytes, always NUL-terminates (an empty output
// gives
// ""), drops the rest of the output so the child never blocks, and reaps the child. Stores the
// number of captured bytes through `length`. With `exit_status` given, stores the child's wait
// status there. 0 once the child ran and was reaped; -1 when the pipe, the spawn or the wait
// failed (logged).
[[nodiscard]] int process_linux_cmd(const char *command, char *buffer, int *length,
                                    int *exit_status = nullptr);

// Writes `text` to a private temporary file and runs "<mail_command> < <file>". 0 once the mail
// command ran and exited 0; -1 (logged with PEER3020 or PEER3021) otherwise.
[[nodiscard]] int send_mail(const char *mail_command, const char *text);

// A heap copy of `text` with "\n" appended and 80 spare bytes, or null.
char *make_mail_text(const char *text);

// `text` as one single-quoted shell word.
std::string shell_quote(const char *text);

// `path` for a shell command line with every character quoted except the wildcards '*' and '?',
// which the shell still expands ("/r/host/*" -> '/r/host/'*).
std::string shell_quote_glob(const char *path);

// ---- bytes, texts and time ------------------------------------------------------------------

// Copies / zero-fills `count` bytes, the count taken as unsigned 16-bit. copy_bytes returns the
// number of bytes copied. The areas may overlap.
int copy_bytes(void *destination, const void *source, int count);
void zero_bytes(void *buffer, int count);

// Compares the first `count` 32-bit words: 0 when equal, else -1 or 1 by the first differing pair
// (a's word below or above b's).
int compare_words(const int32_t *a, const int32_t *b, int count);

// Modes of path_tail.
inline constexpr int PATH_TAIL_CUT = 0x80;  // cut in place before the last '/', return the path
inline constexpr int PATH_TAIL_LAST = 0;    // the part after the last '/'
// mode n > 0: from the component before the last separator whose number is a multiple of n;
// n = 1 gives the last two components (a/b/c -> b/c).
char *path_tail(char *path, int mode);

// 0 when `text` matches `pattern` ('?' one character, '*' any run), else -1.
int wildcard_match(const char *text, const char *pattern);

// Each byte b becomes (b / 10) * 16 + b % 10, in place. Returns count.
int to_bcd(unsigned char *bytes, int count);

// Month (1-12), day, years since 1900, hour, minute, second of the local time; with packed 1 the
// first `count` bytes (at most 6) are then converted with to_bcd.
void get_date_bytes(unsigned char bytes[6], int packed, int count);

// The local time as the 24-character ctime text without its newline; a static text.
const char *ctime_no_newline();

// Bounded append with a process-wide write position: a null `text` resets the position to the
// start of `buffer`; otherwise `text` is appended when all written since the reset plus the text
// stays below `limit` characters. -1 when it does not fit or is empty.
int append_string(char *buffer, const char *text, int limit);

char *dup_string(const char *text);  // heap copy or null
void *zalloc(size_t n);              // n zeroed bytes or null

// Logs the format with its one argument and "\n" on stderr, then exits with status 1.
[[noreturn]] void fatal(const char *format, const char *argument);

// ---- the MIB groups under 1.3.6.1.4.1.94761 ---------------------------------------------------

// Revision numbers and condition of a supported group (10, 11, 21), or -1 for another group.
int get_mib_rev_major(int group);
int get_mib_rev_minor(int group);
int get_mib_condition(int group);

int get_min_mib_group();        // 10
int get_max_mib_group();        // 21
int get_next_mib_group(int n);  // smallest supported group above n, or -1

}  // namespace rt
