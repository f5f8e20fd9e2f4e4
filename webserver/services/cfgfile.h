// The image of VLTWBSD.CFG: a header record, then one record per server process of the host,
// each starting with its own size word. Integers are 32-bit little-endian, texts end with a
// NUL. Only this codec touches the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/le.h"

namespace wssvc {

inline constexpr uint32_t CFG_HEADER_SIZE = 144;
inline constexpr uint32_t CFG_RECORD_SIZE = 348;
inline constexpr uint32_t CFG_MARKER = 0x76001758;  // records of this format
inline constexpr uint32_t CFG_MAX_RECORDS = 1000;
inline constexpr char CFG_DELETE_NAME[] = "DeleteThisRecordFromTheConfiguration";

struct WBSDHeader {
  rt::le_u32 Size;
  char SystemName[64];
  char DeviceId[64];
  rt::le_u32 LastUser;
  rt::le_u32 Time;
  rt::le_u32 ServerId;
};
static_assert(sizeof(WBSDHeader) == CFG_HEADER_SIZE && alignof(WBSDHeader) == 1);
static_assert(std::is_trivially_copyable_v<WBSDHeader>);
static_assert(offsetof(WBSDHeader, SystemName) == 4 && offsetof(WBSDHeader, DeviceId) == 68 &&
              offsetof(WBSDHeader, LastUser) == 132 && offsetof(WBSDHeader, Time) == 136 &&
              offsetof(WBSDHeader, ServerId) == 140);

struct WBSORecord {
  rt::le_u32 Size;
  char Name[260];
  rt::le_u32 ConfigurationId;
  rt::le_u32 Port;
  rt::le_u32 Time;
  rt::le_u32 Marker;
  rt::le_u32 VersionMajor;
  rt::le_u32 VersionMinor;
  rt::le_u32 VersionBuild;
  rt::le_u32 VersionFinal;
  char ProcessTag[16];
  rt::le_u32 ProcessType;  // low byte
  unsigned char Zero[24];
  rt::le_u32 Reserved[2];
};
static_assert(sizeof(WBSORecord) == CFG_RECORD_SIZE && alignof(WBSORecord) == 1);
static_assert(std::is_trivially_copyable_v<WBSORecord>);
static_assert(offsetof(WBSORecord, Name) == 4 && offsetof(WBSORecord, ConfigurationId) == 264 &&
              offsetof(WBSORecord, Port) == 268 && offsetof(WBSORecord, Time) == 272 &&
              offsetof(WBSORecord, Marker) == 276 && offsetof(WBSORecord, VersionMajor) == 280 &&
              offsetof(WBSORecord, VersionMinor) == 284 &&
              offsetof(WBSORecord, VersionBuild) == 288 &&
              offsetof(WBSORecord, VersionFinal) == 292 &&
              offsetof(WBSORecord, ProcessTag) == 296 && offsetof(WBSORecord, ProcessType) == 312 &&
              offsetof(WBSORecord, Zero) == 316 && offsetof(WBSORecord, Reserved) == 340);

enum class CfgImage {
  OK,     // header and every record read
  EMPTY,  // no bytes
  BAD_HEADER,
  BAD_RECORD,  // reading stopped at a record of the wrong size, one cut short, or too many
};

// Reads the header and the process records up to the end, a size word of 0 or the first bad
// record; the records before a bad one are kept. Texts are terminated inside their fields.
[[nodiscard]] CfgImage cfg_image_parse(const void *bytes, size_t size, WBSDHeader *header,
                                       std::vector<WBSORecord> *records);

std::string cfg_image_build(const WBSDHeader &header, const std::vector<WBSORecord> &records);

}  // namespace wssvc
