// Files and directories of the registry tree: directory chains, removal and copies through the
// shell, directory scans, instance suffixes, and the next instance file of a table (GETNEXT).
//
// The registry root is suite_path(REGISTRY_ROOT). strip_instance's static result is overwritten
// by the next call (one thread at a time); the other calls fill the caller's buffers.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

namespace rt {

// Creates every directory of `path` from the root down with mode 0700, ignoring errors: the
// parents only, or with flag 1 the whole path too. Returns 0.
int make_dirs(const char *path, int flag);

// "/bin/rm -rf" on `path` through the shell; a trailing wildcard ("dir/*") is expanded, nothing
// else in the path is. Refuses (returns 0, removes nothing) the registry root itself and the
// root's whole contents, however the path spells them. The result of process_linux_cmd.
int rm_rf_path(const char *path);

int remove_file(const char *path);  // unlink, result ignored: 0
int remove_dir(const char *path);   // rmdir's result

// "/bin/cp from/* to/." and "/bin/cp from to" through the shell; process_linux_cmd's result.
int copy_dir_contents(const char *from, const char *to);
int copy_file(const char *from, const char *to);

// Creates the parents, then opens the file with the stdio mode and closes it. 0 or -1.
int create_file(const char *path, const char *mode);
// create_file on "dir/name", which must fit in 79 characters.
int create_file_in(const char *dir, const char *name, const char *mode);

// 0 with the file's status in *st, or -1 for an empty or missing path.
[[nodiscard]] int stat_path(const char *path, struct stat *st);

int can_open_file(const char *path);                     // 0 when readable, else -1
int dir_has_entry(const char *dir, const char *name);    // 0 when dir holds name, else -1
int find_file_below(const char *dir, const char *name);  // the same test

// The current directory as a heap copy, or null.
char *current_dir();

// Directory walk kept in the caller's handle word (null to start). 0 with the next entry's name
// in `name` (never "." or ".."; names that do not fit in name_size are skipped), or -1 at the end
// or when the directory cannot be opened; at the end the directory is closed and the word reset.
int next_dir_entry(const char *dir, char *name, size_t name_size, DIR **handle);

// True when the directory holds nothing besides "." and "..", or cannot be opened.
bool is_dir_empty(const char *dir);

// Instance suffixes: the suffix of a name starts after its first '.' that is followed by a digit
// or '-' (host/cpu.0 -> "0"); null when there is none.
const char *find_instance(const char *name);
// The name without its suffix, in a static buffer of 28 bytes (longer names are cut).
const char *strip_instance(const char *name);

// Parses the suffix of `name` into at most `capacity` numbers. 0 with the numbers and their
// count; -1 (count 0) when there is no suffix, a number is malformed or out of range, or there
// are more than `capacity` of them.
int text_to_index(int32_t *index, int capacity, const char *name, int32_t *count);

// Writes ".%d" for each number (at most 80). 0, or -1 when `size` is too small.
int index_to_text(char *text, size_t size, const int32_t *index, int count);

inline constexpr int NEXT_INSTANCE_MAX = 5;
inline constexpr int32_t NO_INSTANCE = 0x0FFFFFFF;  // fills the result beyond its count

// The index of the next existing instance file of the table `name` (registry-relative such as
// "host/cpu", or absolute) after `index` (count 0: the first instance); *count is set to the
// result's count. 0 with the NEXT_INSTANCE_MAX numbers in `next` (NO_INSTANCE beyond the count),
// or -1 when there is none or the index has more numbers than that.
[[nodiscard]] int find_next_instance(const char *name, const int32_t *index, int32_t *count,
                                     int32_t next[NEXT_INSTANCE_MAX]);

}  // namespace rt
