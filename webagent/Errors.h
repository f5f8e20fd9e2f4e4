// The web agent's error classes and the functions that raise them.
//
// Every message is a message-table text, optionally followed by detail (a path, a name) and,
// while location reporting is on, by a location suffix naming the raising module and line:
//   "\nLocation: <module><<line>>"
// Out-of-memory errors are the standard bad_alloc and carry no text.
#pragma once

#include <stdexcept>
#include <string>

namespace wa {

// A file or template that could not be opened, read or written.
class file_error : public std::runtime_error {
 public:
  explicit file_error(const std::string &message) : std::runtime_error(message) {}
  ~file_error() override;
  // Throws a copy of this object as its own class (for code that holds a base reference).
  [[noreturn]] virtual void raise() const;
};

// An SNMP session that could not be opened or a request that failed for good.
class snmp_error : public std::runtime_error {
 public:
  explicit snmp_error(const std::string &message) : std::runtime_error(message) {}
  ~snmp_error() override;
  [[noreturn]] virtual void raise() const;
};

// A directory that could not be created or searched.
class directory_error : public std::runtime_error {
 public:
  explicit directory_error(const std::string &message) : std::runtime_error(message) {}
  ~directory_error() override;
  [[noreturn]] virtual void raise() const;
};

// Location reporting, off at start; the agent's start-up turns it on.
void SetShowLocation(bool on);
bool GetShowLocation();

// "" while location reporting is off; otherwise a newline, "Location: ", the module name after
// its last backslash, and the line between "<" and ">".
std::string LocationSuffix(const char *module, int line);

// Raise the class with the text of the message id, the detail behind it, and the location.
[[noreturn]] void ThrowBadAlloc(int id, int line, const char *module);
[[noreturn]] void ThrowFileError(int id, int line, const char *module,
                                 const std::string &detail = "");
[[noreturn]] void ThrowDirectoryError(int id, int line, const char *module,
                                      const std::string &detail = "");
// The SNMP error takes its text ready-made (a table text followed by the peer, say).
[[noreturn]] void ThrowSnmpError(const std::string &text, int line, const char *module);

}  // namespace wa
