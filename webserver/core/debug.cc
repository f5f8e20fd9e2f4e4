/*
 * Trace lines are formatted, stripped of credentials and then handed to up to three sinks: the
 * debug file, the console and the printer. DebugPrint does the formatting first and takes section
 * 1 only for the output, which emit passes to write_sink once per sink. One DebugState holds the
 * switches, names and limits; output_on and the category mask are atomics, so a trace that is off
 * costs no lock. DebugOpen has to run before anything is written, and DebugOff stops all sinks
 * until it is called again.
 */
#include "webserver/core/debug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "runtime/fd.h"
#include "webserver/core/debug_state.h"
#include "webserver/core/ospath.h"
#include "webserver/core/sections.h"

namespace wscore {

using namespace debug_detail;

// The order decides which category an abbreviation selects, because find_category takes the first
// match: "http" finds http and not httpsummary, "s" finds socket.
const DebugCategory DebugCategories[DEBUG_CATEGORY_COUNT] = {
    {"memory", DEBUG_MEMORY},
    {"http", DEBUG_HTTP},
    {"isapi", DEBUG_ISAPI},
    {"threads", DEBUG_THREADS},
    {"socket", DEBUG_SOCKET},
    {"httpsummary", DEBUG_HTTPSUMMARY},
    {"client", DEBUG_CLIENT},
    {"startup", DEBUG_STARTUP},
    {"information", DEBUG_INFORMATION},
    {"basic", DEBUG_BASIC},
    {"port", DEBUG_PORT},
    {"memorysummary", DEBUG_MEMORYSUMMARY},
    {"configuration", DEBUG_CONFIGURATION},
    {"isapicalls", DEBUG_ISAPICALLS},
    {"discovery", DEBUG_DISCOVERY},
    {"memorytrace", DEBUG_MEMORYTRACE},
    {"security", DEBUG_SECURITY},
    {"clientcookie", DEBUG_CLIENTCOOKIE},
    {"applet", DEBUG_APPLET},
    {"extensioncall", DEBUG_EXTENSIONCALL},
    {"timing", DEBUG_TIMING},
    {"shutdown", DEBUG_SHUTDOWN},
    {"homepage", DEBUG_HOMEPAGE},
    {"filesearch", DEBUG_FILESEARCH},
    {"searchsummary", DEBUG_SEARCHSUMMARY},
    {"trace", DEBUG_TRACE},
    {"form", DEBUG_FORM},
    {"formsummary", DEBUG_FORMSUMMARY},
};

namespace debug_detail {

// Built at the first call, so code that traces during static initialization already finds a
// constructed state.
DebugState &state() {
  static DebugState s;
  return s;
}

int find_category(const char *text, size_t length) {
  // Without this test an empty text would count as the beginning of the first name and select
  // memory.
  if (length == 0) return -1;
  for (int i = 0; i < DEBUG_CATEGORY_COUNT; i++)
    if (std::strlen(DebugCategories[i].name) >= length &&
        OSStrnicmp(DebugCategories[i].name, text, static_cast<int>(length)) == 0)
      return i;
  return -1;
}

}  // namespace debug_detail

namespace {

// Creates the missing directories above path (mode 0700: debug files may hold request data).
void make_parents(const char *path) {
  std::string p(path);
  // The search starts at 1 to skip the root slash, and the last component is left to the caller:
  // "/a/b/c.txt" makes "/a" and "/a/b". Directories that exist are passed over; another error ends
  // the walk, and the open that follows reports it.
  for (size_t slash = p.find('/', 1); slash != std::string::npos; slash = p.find('/', slash + 1)) {
    std::string dir = p.substr(0, slash);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

int open_debug_file(const char *name) {
  // O_NOFOLLOW refuses a symbolic link as the last component, so the debug text cannot be led into
  // another file.
  int fd = open(name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) return fd;
  make_parents(name);
  fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // EEXIST here means that someone else created the file after the first open failed, so that file
  // is used.
  if (fd < 0 && errno == EEXIST) fd = open(name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  return fd;
}

bool write_all(int fd, const char *text, size_t n, off_t at) {
  while (n > 0) {
    ssize_t w = pwrite(fd, text, n, at);
    if (w < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure, since retrying without progress could loop for ever. Short
    // writes continue from where they stopped.
    if (w <= 0) return false;
    text += w;
    n -= static_cast<size_t>(w);
    at += w;
  }
  return true;
}

// The 9-byte header holds the offset of the next write as 8 hex digits and an LF; 0 when it is
// missing or malformed.
unsigned long read_header(int fd) {
  char head[9];
  if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) || head[8] != '\n')
    return 0;
  // The digits are read from the highest down in either case: "0000001F" gives 31.
  unsigned long v = 0;
  for (int i = 0; i < 8; i++) {
    int c = head[i];
    if (!std::isxdigit(c)) return 0;
    v = v * 16 + static_cast<unsigned long>(std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10);
  }
  return v;
}

int write_debug_file(const char *text, size_t n) {
  DebugState &st = state();
  if (st.file_name[0] == '\0') return -1;
  // The file is opened anew at each call, so once it has been unlinked the next line creates a
  // fresh one.
  rt::Fd file(open_debug_file(st.file_name));
  int fd = file.get();
  if (fd < 0) return -1;
  unsigned long at = read_header(fd);
  bool ok = true;
  // Below 9 there is no usable header (read_header gave 0) or the text would overwrite it; above
  // the limit the last pass is complete. Both restart right behind the header, leaving the older
  // text in place until it is overwritten.
  if (at < 9 || at > static_cast<unsigned long>(st.byte_limit)) {
    at = 9;
    ok = write_all(fd, "00000009\n", 9, 0);
  }
  ok = ok && write_all(fd, text, n, static_cast<off_t>(at));
  unsigned long end = at + n;
  // The line that crosses the limit is written whole, and the file is cut behind it to drop
  // leftovers of a longer pass. With a limit of 8,000,000, 50 bytes at 7,999,990 end at 8,000,040;
  // the header becomes 007A1228 and the next call wraps to 9.
  if (ok && end > static_cast<unsigned long>(st.byte_limit))
    ok = ftruncate(fd, static_cast<off_t>(end)) == 0;
  char head[16];
  // The header follows the text, and after a failure it keeps the old offset, so the next line
  // overwrites the incomplete one.
  std::snprintf(head, sizeof head, "%08lX\n", ok ? end : at);
  ok = write_all(fd, head, 9, 0) && ok;
  return ok ? static_cast<int>(n) : -1;
}

int write_printer(const char *text, size_t n) {
  rt::Fd fd(open(state().printer_name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (fd.get() < 0) return -1;
  return static_cast<int>(write(fd.get(), text, n));
}

std::string format_line(const char *format, va_list ap) {
  char small[512];
  va_list copy;
  // The first vsnprintf uses up its argument list, so it gets a copy and ap stays good for the
  // second pass. Up to 511 characters fit in small; longer lines are formatted again at their
  // exact length.
  va_copy(copy, ap);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  std::string out;
  if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, ap);
    out.resize(static_cast<size_t>(n));
  }
  // Masking is done here, before a sink is chosen, so DebugPrint, DebugPrintNoLock and DebugOutput
  // all get it.
  redact_line(out);
  return out;
}

int emit(const std::string &line, bool printer) {
  DebugState &st = state();
  // Only the debug file's result is returned; failures of the console or printer go unreported.
  int result = write_sink(DEBUG_SINK_FILE, line.data(), line.size());
  if (st.console_on) write_sink(DEBUG_SINK_CONSOLE, line.data(), line.size());
  if (printer && st.printer_on) write_sink(DEBUG_SINK_PRINTER, line.data(), line.size());
  return result;
}

}  // namespace

int debug_detail::write_sink(int sink, const char *text, size_t length) {
  DebugState &st = state();
  // Tested again although the callers did so, because DebugOff may have run while the line was
  // formatted.
  if (!st.output_on.load(std::memory_order_relaxed)) return 0;
  // State 1 means that a console read is waiting. The first output moves it to 2, which
  // read_console_line reports as an interruption, and puts a line break before its own text.
  bool prompt = st.prompt_state == 1;
  if (prompt) st.prompt_state = 2;
  switch (sink) {
    case DEBUG_SINK_CONSOLE:
      if (prompt) std::fputc('\n', stdout);
      std::fwrite(text, 1, length, stdout);
      std::fflush(stdout);
      return static_cast<int>(length);
    case DEBUG_SINK_FILE:
      if (prompt) write_debug_file("\n", 1);
      return write_debug_file(text, length);
    case DEBUG_SINK_PRINTER:
      if (st.printer_name[0] == '\0') return -1;
      if (prompt) write_printer("\n", 1);
      return write_printer(text, length);
    default:
      return -1;
  }
}

int DebugOutput(int sink, const char *format, va_list arguments) {
  if (!state().output_on.load(std::memory_order_relaxed)) return 0;
  std::string line = format_line(format, arguments);
  return write_sink(sink, line.data(), line.size());
}

int DebugPrint(const char *format, ...) {
  if (!state().output_on.load(std::memory_order_relaxed)) return 0;
  va_list ap;
  va_start(ap, format);
  std::string line = format_line(format, ap);
  va_end(ap);
  SectionLock lock(CS_DEBUG, "debug", __LINE__);
  return emit(line, true);
}

int DebugPrintNoLock(const char *format, ...) {
  if (!state().output_on.load(std::memory_order_relaxed)) return 0;
  va_list ap;
  va_start(ap, format);
  std::string line = format_line(format, ap);
  va_end(ap);
  return emit(line, false);
}

uint32_t DebugCategoryEnabled(uint32_t mask) {
  return state().mask.load(std::memory_order_relaxed) & mask;
}

uint32_t DebugLineWanted(uint32_t mask) {
  return state().output_on.load(std::memory_order_relaxed) ? DebugCategoryEnabled(mask) : 0;
}

void DebugSetFileByteLimit(long bytes) {
  SectionLock lock(CS_DEBUG, "debug", __LINE__);
  state().byte_limit = bytes;
}

static void copy_name(char *dst, const char *src) {
  std::snprintf(dst, NAME_MAX_LEN + 1, "%s", src != nullptr ? src : "");
}

void DebugOpen(const char *console_name, const char *file_name, int mode) {
  DebugState &st = state();
  bool console_now = false;
  {
    SectionLock lock(CS_DEBUG, "debug", __LINE__);
    bool empty_console = console_name == nullptr || console_name[0] == '\0';
    // A console that is on already keeps its name. An empty name still turns it on unless mode is
    // -1.
    if (!st.console_on && !(empty_console && mode == -1)) {
      st.console_on = true;
      copy_name(st.console_name, console_name);
      console_now = true;
    }
    // While output is on, another call cannot change the debug file. The old file is unlinked so
    // that each start begins with an empty one.
    if (!st.output_on.load()) {
      if (file_name != nullptr && file_name[0] != '\0') {
        copy_name(st.file_name, file_name);
        unlink(st.file_name);
      } else {
        std::fputs("Warning: no output file\n", stdout);
        std::fflush(stdout);
        st.file_name[0] = '\0';
      }
      // Set after the file name, so that a thread that gets past the flag and takes section 1
      // finds the name complete.
      st.output_on.store(true);
    }
    if (console_now) st.console_available = DebugInitConsole();
  }
  char when[32];
  time_t now = time(nullptr);
  if (ctime_r(&now, when) == nullptr) std::snprintf(when, sizeof when, "\n");
  DebugPrint("\nDebug Started %s\n", when);
  // Runs on the calling thread with section 1 released, so DebugOpen returns only when the
  // operator leaves the console.
  if (console_now) DebugConsole();
}

void DebugOff() {
  SectionLock lock(CS_DEBUG, "debug", __LINE__);
  state().output_on.store(false);
  state().console_on = false;
  DebugCloseConsole();
}

int DebugInitConsole() { return 0; }
void DebugCloseConsole() {}

void DebugEnablePrinter() {
  SectionLock lock(CS_DEBUG, "debug", __LINE__);
  state().printer_on = true;
}

void DebugEnableLabels() {
  SectionLock lock(CS_DEBUG, "debug", __LINE__);
  state().stepping = true;
}

uint32_t DebugToggleCategory(const char *text) {
  if (text == nullptr) return 0;
  size_t n = std::strcspn(text, "\r\n");
  int i = find_category(text, n);
  if (i < 0) return 0;
  uint32_t bit = DebugCategories[i].bit;
  // fetch_xor returns the mask before the change, so the bit is flipped again to get the new
  // state: 0x12 with socket (0x10) gives 0x02, reported as disabled.
  uint32_t now = state().mask.fetch_xor(bit) ^ bit;
  DebugPrint("debug.ini: %-13s is %s\n", DebugCategories[i].name,
             (now & bit) ? "ENABLED" : "disabled");
  return bit;
}

void DebugShowCategories() {
  DebugPrint("DebugShowCategories\n");
  uint32_t mask = state().mask.load();
  for (const DebugCategory &c : DebugCategories)
    DebugPrint("%-13s is %s\n", c.name, (mask & c.bit) ? "ENABLED" : "disabled");
}

void DebugHexDump(const char *title, const void *bytes, int size) {
  if (!state().output_on.load(std::memory_order_relaxed)) return;
  if (title != nullptr) DebugPrint("%s (%d bytes)\n", title, size);
  if (size <= 0) return;
  // Masking works on a copy, which leaves the caller's data untouched, and on the whole buffer
  // before it is split, so a value running across two rows is still seen in one piece. Null bytes
  // are shown as FF.
  std::string copy(static_cast<size_t>(size), '\xFF');
  if (bytes != nullptr) copy.assign(static_cast<const char *>(bytes), static_cast<size_t>(size));
  redact_bytes(reinterpret_cast<unsigned char *>(copy.data()), copy.size());
  int limit = state().hexdump_limit;
  bool elided = false;
  auto base = reinterpret_cast<uintptr_t>(bytes);
  for (int off = 0; off < size; off += 16) {
    int end = off + 16 < size ? off + 16 : size;
    bool last = end == size;
    // A row is shown if it ends before the limit, ends within the last limit bytes or is the last
    // one. For 256 bytes and a limit of 32 these are the rows at 0, 224 and 240, with a single
    // "..." for the gap. A limit of 0 shows everything.
    if (limit > 0 && !last && !(end < limit || end > size - limit)) {
      if (!elided) DebugPrint("...\n");
      elided = true;
      continue;
    }
    // Sixteen bytes at three characters each make 48, plus the terminator.
    char hex[49] = "", chars[17] = "";
    for (int i = off; i < end; i++) {
      auto c = static_cast<unsigned char>(copy[static_cast<size_t>(i)]);
      std::snprintf(hex + 3 * (i - off), 4, "%02X ", c);
      chars[i - off] = std::isprint(c) ? static_cast<char>(c) : '.';
      chars[i - off + 1] = '\0';
    }
    DebugPrint("%08X: %-48s- %-16s\n", static_cast<unsigned>(base + static_cast<unsigned>(off)),
               hex, chars);
  }
}

}  // namespace wscore
