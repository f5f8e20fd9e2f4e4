// Process-wide debug state, shared by the debug writers and the console only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace wscore::debug_detail {

inline constexpr size_t NAME_MAX_LEN = 260;

struct DebugState {
  std::atomic<bool> output_on{false};
  std::atomic<uint32_t> mask{0x200};  // basic
  // The rest is changed under critical section 1.
  bool console_on = false;
  int console_available = 0;
  bool stepping = false;
  char file_name[NAME_MAX_LEN + 1] = "";
  char console_name[NAME_MAX_LEN + 1] = "";
  char printer_name[NAME_MAX_LEN + 1] = "LPT1:";
  bool printer_on = false;
  int hexdump_limit = 0;
  long byte_limit = 8000000;
  int prompt_state = 0;  // 1 while the console waits for input, 2 when output came meanwhile
};

DebugState &state();

// Writes text to one sink (prompt LF first when the console waits); the sink's result.
int write_sink(int sink, const char *text, size_t length);

// Masks credential values in a formatted line ("<hidden>") or in raw bytes ('*', same length).
void redact_line(std::string &text);
void redact_bytes(unsigned char *bytes, size_t length);

// The category whose name begins with text (ignoring case), or -1.
int find_category(const char *text, size_t length);

}  // namespace wscore::debug_detail
