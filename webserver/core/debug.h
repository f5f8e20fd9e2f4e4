// Debug output of the web server library: 28 categories, each one bit of a mask, written to a
// wrapping debug file, the console (standard output) and a printer device.
//
// A line is the function's name, the socket in brackets ("[%dw]" the listening socket, "[-]"
// no request record, "[--]" a closed socket), a colon, a blank and the text. Output is off
// until DebugOpen; while off a trace costs one flag test. Credentials never reach a sink: the
// values of Authorization, Cookie and Set-Cookie headers, session cookies and password fields
// are masked in every line and hex dump.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "webserver/core/pool.h"

namespace wscore {

enum DebugCategoryBit : uint32_t {
  DEBUG_MEMORY = 0x1,
  DEBUG_HTTP = 0x2,
  DEBUG_ISAPI = 0x4,
  DEBUG_THREADS = 0x8,
  DEBUG_SOCKET = 0x10,
  DEBUG_HTTPSUMMARY = 0x20,
  DEBUG_CLIENT = 0x40,
  DEBUG_STARTUP = 0x80,
  DEBUG_INFORMATION = 0x100,
  DEBUG_BASIC = 0x200,
  DEBUG_PORT = 0x400,
  DEBUG_MEMORYSUMMARY = 0x800,
  DEBUG_CONFIGURATION = 0x1000,
  DEBUG_ISAPICALLS = 0x2000,
  DEBUG_DISCOVERY = 0x4000,
  DEBUG_MEMORYTRACE = 0x8000,
  DEBUG_SECURITY = 0x10000,
  DEBUG_CLIENTCOOKIE = 0x20000,
  DEBUG_APPLET = 0x40000,
  DEBUG_EXTENSIONCALL = 0x80000,
  DEBUG_TIMING = 0x100000,
  DEBUG_SHUTDOWN = 0x200000,
  DEBUG_HOMEPAGE = 0x400000,
  DEBUG_FILESEARCH = 0x800000,
  DEBUG_SEARCHSUMMARY = 0x1000000,
  DEBUG_TRACE = 0x2000000,
  DEBUG_FORM = 0x4000000,
  DEBUG_FORMSUMMARY = 0x8000000,
};

struct DebugCategory {
  const char *name;
  uint32_t bit;
};
inline constexpr int DEBUG_CATEGORY_COUNT = 28;
// In table order (ascending bits); names are matched ignoring case.
extern const DebugCategory DebugCategories[DEBUG_CATEGORY_COUNT];

enum DebugSink : int { DEBUG_SINK_CONSOLE = 0, DEBUG_SINK_FILE = 1, DEBUG_SINK_PRINTER = 2 };

// Under critical section 1: the debug file, the console when on, the printer when on. Returns
// the debug-file result (characters written, -1 without a debug file), or 0 while output is off.
int DebugPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same without the lock and the printer, for the lock layer itself.
int DebugPrintNoLock(const char *format, ...) __attribute__((format(printf, 1, 2)));
// One sink only; the caller holds section 1 or accepts interleaving.
int DebugOutput(int sink, const char *format, va_list arguments);

// The enabled bits among mask (0 = none); read without a lock.
uint32_t DebugCategoryEnabled(uint32_t mask);
// The enabled bits among mask while output is on, else 0: whether a line would be written, for
// traces whose arguments cost something to make.
uint32_t DebugLineWanted(uint32_t mask);

// Turns output on with the debug file file_name ("" or null: none) and the console named
// console_name; with an empty console name and mode -1 the console stays off.
void DebugOpen(const char *console_name, const char *file_name, int mode);
void DebugOff();
int DebugInitConsole();
void DebugCloseConsole();

// One line of standard input (line end kept), or null at end of input.
char *DebugReadLine(char *buffer, int size);
// Toggles the first category whose name begins with text (line end ignored); the bit toggled,
// 0 when none matched.
uint32_t DebugToggleCategory(const char *text);
void DebugShowCategories();
void DebugEnablePrinter();
// The interactive command loop on standard input; runs while the console is on.
void DebugConsole();
void DebugEnableLabels();
// Label break-point: with console and stepping on, writes the label and enters the console.
void DebugLabel(const char *source, int line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// "%08X: <hex> - <chars>" lines of 16 bytes; with a hex dump limit only both ends are shown.
void DebugHexDump(const char *title, const void *bytes, int size);
void WriteDebugCategoriesForm(void *context, WBSOPrintFn print);
void ParseDebugCategoriesForm(const char *text);

// The wrap limit of the debug file (8,000,000 bytes at start).
void DebugSetFileByteLimit(long bytes);

}  // namespace wscore
