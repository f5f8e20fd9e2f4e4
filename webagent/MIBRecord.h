// The node record of a compiled MIB file (VltWebMib.bin and the components' *mib.bin files).
//
// A file is the root's record followed by its subtree in pre-order: each record is this 20-byte
// header and then name_length name bytes (no terminator, no padding), and a node's children
// follow its name, each with its whole subtree before the next sibling. Nothing frames the file:
// no header, no trailer; bytes after the root's subtree are never read. The reader is MIBNode,
// the writer the build's MIB compiler (tools/mibcompile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "runtime/le.h"

namespace wa {

struct MIBRecordHeader {
  rt::le_u32 reserved0;    // written 0, ignored when read
  rt::le_u32 child_count;  // records that follow this node's name
  rt::le_u32 name_length;  // name bytes behind the header
  rt::le_u32 reserved1;    // written 0, ignored when read
  rt::le_u32 sub_id;       // this node's arc under its parent
};

static_assert(sizeof(MIBRecordHeader) == 20);
static_assert(offsetof(MIBRecordHeader, reserved0) == 0);
static_assert(offsetof(MIBRecordHeader, child_count) == 4);
static_assert(offsetof(MIBRecordHeader, name_length) == 8);
static_assert(offsetof(MIBRecordHeader, reserved1) == 12);
static_assert(offsetof(MIBRecordHeader, sub_id) == 16);
static_assert(std::is_trivially_copyable_v<MIBRecordHeader>);

// A MIB object name is at most this long; a longer name is a damaged record.
inline constexpr uint32_t MIB_NAME_MAX = 255;
// An OID holds at most 128 sub-identifiers (RFC 2578, 3.5), so no tree is deeper.
inline constexpr uint32_t MIB_DEPTH_MAX = 128;

}  // namespace wa
