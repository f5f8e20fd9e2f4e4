/*
 * Gives each error class its raise method and builds the messages the classes carry. The Throw
 * functions join the text, any detail and LocationSuffix, which looks at one process-wide flag at
 * the moment of the throw; changing the flag leaves messages already built as they are.
 */
#include "webagent/Errors.h"

#include <atomic>
#include <new>

#include "webagent/MessageTable.h"

namespace wa {

// Set once at start-up, read by every thread that raises an error.
static std::atomic<bool> show_location{false};

file_error::~file_error() = default;
// A throw copies by static type, so a class derived from this one loses its own part unless it
// overrides raise.
void file_error::raise() const { throw *this; }
snmp_error::~snmp_error() = default;
void snmp_error::raise() const { throw *this; }
directory_error::~directory_error() = default;
void directory_error::raise() const { throw *this; }

void SetShowLocation(bool on) { show_location = on; }
bool GetShowLocation() { return show_location; }

std::string LocationSuffix(const char *module, int line) {
  if (!show_location) return "";
  std::string name = module != nullptr ? module : "";
  size_t slash = name.rfind('\\');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return "\nLocation: " + name + "<" + std::to_string(line) + ">";
}

void ThrowBadAlloc(int /*id*/, int /*line*/, const char * /*module*/) { throw std::bad_alloc(); }

void ThrowFileError(int id, int line, const char *module, const std::string &detail) {
  throw file_error(LoadString2(id) + detail + LocationSuffix(module, line));
}

void ThrowDirectoryError(int id, int line, const char *module, const std::string &detail) {
  throw directory_error(LoadString2(id) + detail + LocationSuffix(module, line));
}

void ThrowSnmpError(const std::string &text, int line, const char *module) {
  throw snmp_error(text + LocationSuffix(module, line));
}

}  // namespace wa
