// The interactive debug console, label break-points and the web form of the categories.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "webserver/core/debug.h"
#include "webserver/core/debug_state.h"
#include "webserver/core/ospath.h"
#include "webserver/core/sections.h"

namespace wscore {

using namespace debug_detail;

namespace {

const char MENU[] =
    "\nEnter a command character and <ENTER>\n"
    "        c       category filter selection\n"
    "        h       hex dump limit\n"
    "        l       enable/disable printer\n"
    "        p       dump memory pools\n"
    "        r       reset the debug file\n"
    "        s       step to next label\n"
    "        z       disable output\n\n";

// Reads one line with the prompt state set to 1. The debug lock is not held across the read
// itself: every other thread would stop at its next trace line while the operator types.
// *interrupted tells whether output arrived during the wait.
char *read_console_line(char *buffer, int size, bool *interrupted) {
  {
    // The lock makes the change to 1 atomic with respect to DebugPrint: a line is written either
    // wholly before the wait or during it, when it turns the state to 2.
    SectionLock lock(CS_DEBUG, "debug", __LINE__);
    state().prompt_state = 1;
  }
  char *got = std::fgets(buffer, size, stdin);
  SectionLock lock(CS_DEBUG, "debug", __LINE__);
  *interrupted = state().prompt_state == 2;
  // Reset at end of input too; otherwise later output would still act as if a prompt were open.
  state().prompt_state = 0;
  return got;
}

std::string strip_line_end(const char *line) {
  return std::string(line, std::strcspn(line, "\r\n"));
}

const char *on_off(uint32_t bit) { return DebugCategoryEnabled(bit) ? "ENABLED" : "disabled"; }

// One console command; false ends the loop.
bool run_command(int command) {
  DebugState &st = state();
  // Room for a name of full length, its line end and the terminator.
  char line[NAME_MAX_LEN + 2];
  bool interrupted;
  switch (command) {
    case 'c': {
      DebugPrint("category selection\n\n");
      for (const DebugCategory &c : DebugCategories)
        DebugPrint("%-13s is %s\n", c.name, on_off(c.bit));
      DebugPrint("select category = ");
      // At end of input the loop is not ended here; DebugConsole's own next read gets null and
      // returns.
      if (read_console_line(line, sizeof line, &interrupted) == nullptr) return true;
      std::string text = strip_line_end(line);
      int i = find_category(text.c_str(), text.size());
      // An empty line gives -1, so pressing ENTER alone changes nothing.
      if (i >= 0) {
        st.mask.fetch_xor(DebugCategories[i].bit);
        DebugPrint("\n%-13s is %s\n\n", DebugCategories[i].name, on_off(DebugCategories[i].bit));
      }
      return true;
    }
    case 'g':
      DebugPrint("go, input/output disabled\n");
      {
        SectionLock lock(CS_DEBUG, "debug", __LINE__);
        // Labels need both flags, so they stay silent while the console is off, but stop again as
        // soon as DebugOpen turns it on. The debug file goes on receiving lines.
        st.stepping = true;
        st.console_on = false;
      }
      return false;
    case 'h':
      DebugPrint("hex dump limit was %d\nhex dump limit = ", st.hexdump_limit);
      // An empty line keeps the old limit. Text that is no number becomes 0, which lifts the
      // limit.
      if (read_console_line(line, sizeof line, &interrupted) != nullptr && line[0] != '\n' &&
          line[0] != '\0')
        st.hexdump_limit = static_cast<int>(std::strtol(line, nullptr, 10));
      DebugPrint("hex dump limit is %d\n", st.hexdump_limit);
      return true;
    case 'l': {
      DebugPrint("printer = %s\n\n", st.printer_name);
      DebugPrint("select printer = ");
      if (read_console_line(line, sizeof line, &interrupted) != nullptr && line[0] != '\0') {
        SectionLock lock(CS_DEBUG, "debug", __LINE__);
        std::snprintf(st.printer_name, sizeof st.printer_name, "%s", strip_line_end(line).c_str());
      }
      size_t n = std::strlen(st.printer_name);
      // Any beginning of "none" disables the printer, whatever its case: "NO" has n = 2 and
      // matches, while "/dev/lp0" with n = 8 fails the length test. At end of input the name is
      // unchanged, and the flag is set from it again.
      bool none = n <= 4 && OSStrnicmp(st.printer_name, "none", static_cast<int>(n)) == 0;
      {
        SectionLock lock(CS_DEBUG, "debug", __LINE__);
        st.printer_on = !none;
      }
      DebugPrint(none ? "printer = disabled\n\n" : "printer = enabled\n\n");
      return true;
    }
    case 'p':
      VltWbsoDumpPools(0);
      return true;
    case 'r':
      // Written before the unlink, so this line goes with the old file; the next one starts the
      // new file.
      DebugPrint("debug file reset\n");
      {
        SectionLock lock(CS_DEBUG, "debug", __LINE__);
        if (st.file_name[0] != '\0') unlink(st.file_name);
      }
      return true;
    case 's':
      DebugPrint("step to next label\n");
      {
        SectionLock lock(CS_DEBUG, "debug", __LINE__);
        // The console stays on, so the next DebugLabel on whatever thread stops here again.
        st.stepping = true;
      }
      return false;
    case 'z':
      // Has to precede DebugOff, after which nothing is written. DebugOff takes section 1 itself,
      // so it is not held here.
      DebugPrint("output disabled\n");
      DebugOff();
      return false;
    default:
      // Other input is echoed and the menu shown again; an empty line arrives as a line feed and
      // prints <000A>.
      if (std::isprint(command))
        DebugPrint("%c\n", command);
      else
        DebugPrint("<%04X>\n", static_cast<unsigned>(command));
      return true;
  }
}

}  // namespace

char *DebugReadLine(char *buffer, int size) {
  bool interrupted;
  return read_console_line(buffer, size, &interrupted);
}

void DebugConsole() {
  DebugState &st = state();
  while (st.console_on) {
    DebugPrint("%s", MENU);
    int prompt = DebugPrint("Debug: ");
    // Another thread may have turned the console off since the loop test, so it is checked once
    // more before the thread blocks on input.
    if (!st.console_on) {
      DebugPrint("input disabled\n");
      return;
    }
    char line[NAME_MAX_LEN + 2];
    bool interrupted = false;
    // prompt is the debug file's result, so without a debug file it is -1 and the console returns
    // without reading.
    if (prompt < 0 || read_console_line(line, sizeof line, &interrupted) == nullptr) return;
    // Output of other threads has separated the prompt from the answer, so the prompt is repeated
    // before the command writes its own text.
    if (interrupted) DebugPrint("\nDebug: ");
    // Only the first character counts. The cast keeps it in the range that isprint accepts.
    if (!run_command(static_cast<unsigned char>(line[0]))) return;
  }
}

void DebugLabel(const char *source, int line, const char *format, ...) {
  DebugState &st = state();
  if (!st.console_on || !st.stepping) return;
  const char *name = source != nullptr ? source : "";
  // Leaves the part behind the last slash or backslash: "core/debug.cc" becomes "debug.cc".
  for (const char *c = name; *c != '\0'; c++)
    if (*c == '/' || *c == '\\') name = c + 1;
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  {
    // One lock over the three pieces keeps other threads' lines out of the label, hence the
    // variant that does not lock. It is released before DebugConsole, which locks for itself and
    // holds up only this thread while the operator types.
    SectionLock lock(CS_DEBUG, "debug", __LINE__);
    DebugPrintNoLock("Label: %s#%d\n", name, line);
    DebugPrintNoLock("%s", text);
    DebugPrintNoLock("\n");
  }
  DebugConsole();
}

void WriteDebugCategoriesForm(void *context, WBSOPrintFn print) {
  print(context, "<p>\r\n");
  // Each box carries its bit in decimal, so socket is sent as category=16, which
  // ParseDebugCategoriesForm reads back.
  for (const DebugCategory &c : DebugCategories)
    print(context, "<input type=checkbox name=category value=%d%s>%s\r\n", static_cast<int>(c.bit),
          DebugCategoryEnabled(c.bit) ? " checked" : "", c.name);
  print(
      context,
      "</p>\r\nWhen the <b>socket</b> category is selected, the data displayed in the hex dump may "
      "be limited by setting the byte limit <input type=text name=DebugByteLimit size=5 value=%d> "
      "a "
      "value of 0 means there is no limit.<br>",
      state().hexdump_limit);
}

void ParseDebugCategoriesForm(const char *text) {
  if (text == nullptr) return;
  DebugState &st = state();
  // Browsers send only checked boxes, so the mask is built up from zero:
  // "category=16&category=2&DebugByteLimit=64" gives 0x12 and a hex dump limit of 64.
  uint32_t mask = 0;
  bool any = false;
  std::string form(text);
  size_t start = 0;
  // The last item ends at the text's size, which moves start one past it and ends the loop. An
  // empty text yields one empty item that matches nothing.
  while (start <= form.size()) {
    size_t end = form.find('&', start);
    if (end == std::string::npos) end = form.size();
    std::string item = form.substr(start, end - start);
    if (OSStrnicmp(item.c_str(), "category=", 9) == 0) {
      mask |= static_cast<uint32_t>(std::strtoul(item.c_str() + 9, nullptr, 10));
      any = true;
    } else if (OSStrnicmp(item.c_str(), "DebugInput=reset file", 21) == 0) {
      SectionLock lock(CS_DEBUG, "debug", __LINE__);
      if (st.output_on.load() && st.file_name[0] != '\0') unlink(st.file_name);
    } else if (OSStrnicmp(item.c_str(), "DebugByteLimit=", 15) == 0) {
      st.hexdump_limit = static_cast<int>(std::strtol(item.c_str() + 15, nullptr, 10));
    }
    start = end + 1;
  }
  // Stored in one step, so tracing threads never see a half-built mask. A form without a category
  // item leaves the mask as it was.
  if (any) st.mask.store(mask);
}

}  // namespace wscore
