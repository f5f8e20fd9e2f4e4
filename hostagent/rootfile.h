// Settings of the host agent kept in small files at the registry root (the system role, its
// detail and the GUID), outside the host group directory that every start empties.
//
// Called on the agent's one thread only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace hostagent {

inline constexpr unsigned ROOT_FILE_MODE = 0600;

// The path of the file `name` at the registry root.
std::string root_file_path(const char *name);

// Reads at most cap bytes of the file into buf, then sets the file's mode to 0600. The number
// of bytes read, or -1 when the file cannot be opened or read.
[[nodiscard]] ssize_t root_file_read(const char *name, void *buf, size_t cap);

// Replaces the file's content with the bytes, mode 0600: they go to a temporary file beside it,
// which is flushed, synced and closed with every result checked, and then renamed over the old
// file, so a failure at any step leaves the old content whole. 0, or -1 (logged, naming `who`).
[[nodiscard]] int root_file_save(const char *who, const char *name, const void *bytes, size_t len);

}  // namespace hostagent
