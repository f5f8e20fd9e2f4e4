// The image of an extension file EX<id>.CFG: each registry entry of one process as a fixed
// 2036-byte record, then its description, property and status blocks. Integers are 32-bit
// little-endian; pointer fields are 32-bit words that only say whether a list is present.
// Only this codec touches the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "runtime/le.h"
#include "webserver/services/extension.h"
#include "webserver/services/extension_lists.h"

namespace wssvc {

inline constexpr uint32_t EX_ENTRY_SIZE = 2036;
inline constexpr uint32_t EX_MESSAGE_SIZE = 12;
inline constexpr uint32_t EX_ITEM_SIZE = 24;  // a property or a status item

struct ExEntryImage {
  rt::le_u32 Size;
  char Name[260];
  char File[260];
  char Script[260];
  char UrlBase[260];
  rt::le_u32 Flags;
  rt::le_u32 DescriptionCount;
  rt::le_u32 DescriptionPresent;
  rt::le_u32 PropertiesCount;
  rt::le_u32 PropertiesPresent;
  rt::le_u32 StatusCount;
  rt::le_u32 StatusPresent;
  rt::le_u32 EntryPoints[3];  // ignored by readers
  rt::le_u32 Next;            // ignored
  rt::le_u32 Handle;          // ignored
  rt::le_u32 Version;
  char VersionDescription[256];
  char Redirect[60];
  char DeviceId[64];
  char ExtensionId[260];
  char HostName[260];
  char HostInetAddress[32];
  char HostInetPort[8];
};
static_assert(sizeof(ExEntryImage) == EX_ENTRY_SIZE && alignof(ExEntryImage) == 1);
static_assert(std::is_trivially_copyable_v<ExEntryImage>);
static_assert(offsetof(ExEntryImage, File) == 264 && offsetof(ExEntryImage, Script) == 524 &&
              offsetof(ExEntryImage, UrlBase) == 784 && offsetof(ExEntryImage, Flags) == 1044 &&
              offsetof(ExEntryImage, DescriptionCount) == 1048 &&
              offsetof(ExEntryImage, DescriptionPresent) == 1052 &&
              offsetof(ExEntryImage, PropertiesCount) == 1056 &&
              offsetof(ExEntryImage, PropertiesPresent) == 1060 &&
              offsetof(ExEntryImage, StatusCount) == 1064 &&
              offsetof(ExEntryImage, StatusPresent) == 1068 &&
              offsetof(ExEntryImage, EntryPoints) == 1072 && offsetof(ExEntryImage, Next) == 1084 &&
              offsetof(ExEntryImage, Handle) == 1088 && offsetof(ExEntryImage, Version) == 1092 &&
              offsetof(ExEntryImage, VersionDescription) == 1096 &&
              offsetof(ExEntryImage, Redirect) == 1352 &&
              offsetof(ExEntryImage, DeviceId) == 1412 &&
              offsetof(ExEntryImage, ExtensionId) == 1476 &&
              offsetof(ExEntryImage, HostName) == 1736 &&
              offsetof(ExEntryImage, HostInetAddress) == 1996 &&
              offsetof(ExEntryImage, HostInetPort) == 2028);

// Appends the image of one entry and its lists to out.
void ex_image_append(const WBSOIsapiReference &entry, std::string *out);

enum class ExRead {
  ENTRY,            // *out holds the next entry; its lists are in the given pool place
  END,              // no bytes left, or an entry of Size 0
  BAD_SIZE,         // an entry whose Size is not 2036 or that does not fit
  BAD_DESCRIPTION,  // a count or text of the description block does not fit or disagrees
  BAD_PROPERTIES,
  BAD_STATUS,
};

// Reads the entry at *offset and moves *offset past it. Its entry points, Handle and Next are
// null, its texts end inside their fields. On a BAD_* result nothing is left allocated.
[[nodiscard]] ExRead ex_image_next(const void *bytes, size_t size, size_t *offset, PoolPlace place,
                                   WBSOIsapiReference *out);

// Frees the lists of an entry read by ex_image_next (or copied into the same place).
void ex_free_lists(WBSOIsapiReference *entry);

}  // namespace wssvc
