// Little-endian field types of alignment 1 for records that are stored or travel.
//
// A stored record is declared as a struct of these fields and byte arrays; static_asserts next
// to it pin its size and every offset. Values are read and written with memcpy, so a record may
// sit at any address inside a byte buffer.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace rt {

static_assert(std::endian::native == std::endian::little, "stored records are little-endian");

template <typename T>
struct Le {
  static_assert(std::is_integral_v<T>);
  unsigned char b[sizeof(T)];

  T get() const {
    T v;
    std::memcpy(&v, b, sizeof v);
    return v;
  }
  void set(T v) { std::memcpy(b, &v, sizeof v); }
};

using le_i16 = Le<int16_t>;
using le_u16 = Le<uint16_t>;
using le_i32 = Le<int32_t>;
using le_u32 = Le<uint32_t>;

static_assert(sizeof(le_i32) == 4 && alignof(le_i32) == 1);
static_assert(sizeof(le_u16) == 2 && alignof(le_u16) == 1);
static_assert(std::is_trivially_copyable_v<le_u32>);

}  // namespace rt
