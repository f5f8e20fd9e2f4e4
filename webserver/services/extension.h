// Extensions as the registry keeps them: the record an extension registers with, its texts,
// properties and status items, and the registry entry built from it.
//
// These records pass only within the process: native types in the given field order, and a
// Size word that holds sizeof of the record and is checked. Lists are arrays whose count
// includes their terminating entry (Size 0); a list pointer and its count are both zero or
// both non-zero. The extension file keeps them in its own fixed image (exfile.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "webserver/core/isapi.h"

namespace wssvc {

inline constexpr size_t EXTENSION_TEXT_SIZE = 260;
inline constexpr uint32_t EXTENSION_HIDDEN = 0x2;  // Flags: left out of the lists users see

// A language-tagged text.
struct WBSOMessage {
  uint32_t Size;   // sizeof(WBSOMessage); 0 ends a list
  char *Language;  // e.g. "ENG"
  char *Content;
};

// A property whose levels the access check compares with the user's group.
struct WBSOProperty {
  uint32_t Size;  // sizeof(WBSOProperty); 0 ends a list
  char *Name;
  uint32_t DescriptionCount;
  WBSOMessage *Description;
  uint32_t ReadAccess;
  uint32_t WriteAccess;
};

struct WBSOStatus {
  uint32_t Size;  // sizeof(WBSOStatus); 0 ends a list
  char *Name;
  uint32_t DescriptionCount;
  WBSOMessage *Description;
  uint32_t Condition;
  uint32_t Status;
};

// Filled by an extension's GetExtensionVersion.
struct WBSOExtensionVersion {
  uint32_t Version;
  char Description[256];
};

using GetExtensionVersionFn = int (*)(WBSOExtensionVersion *version);

// What an extension passes to WBSORegisterIsapiExtension.
struct WBSOIsapiExtension {
  uint32_t Size;                   // sizeof(WBSOIsapiExtension)
  char Name[EXTENSION_TEXT_SIZE];  // the URL prefix it serves
  char File[EXTENSION_TEXT_SIZE];  // the library of its entry points
  char Script[EXTENSION_TEXT_SIZE];
  char UrlBase[EXTENSION_TEXT_SIZE];  // its directory on disk
  uint32_t Flags;
  uint32_t DescriptionCount;
  WBSOMessage *Description;
  uint32_t PropertiesCount;
  WBSOProperty *Properties;
  uint32_t StatusCount;
  WBSOStatus *Status;
  GetExtensionVersionFn GetExtensionVersion;
  wscore::HttpExtensionProcFn HttpExtensionProc;
  wscore::TerminateExtensionFn TerminateExtension;
};

// A registry entry, in the server's pool with its lists; linked through Next under critical
// section 2. Size holds sizeof(WBSOIsapiReference).
struct WBSOIsapiReference : WBSOIsapiExtension {
  WBSOIsapiReference *Next;
  void *Handle;  // a library handle: always null, libraries are never loaded
  WBSOExtensionVersion Version;
  char Redirect[60];  // "/Proxy/a_b_c_d/port" of the owning process
  char DeviceId[64];
  char ExtensionId[EXTENSION_TEXT_SIZE];
  char HostName[EXTENSION_TEXT_SIZE];
  char HostInetAddress[32];  // dotted IPv4 of the owner
  char HostInetPort[8];      // the owner's port, or "-1" for an entry of a removed process
};

}  // namespace wssvc
