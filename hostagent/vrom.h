// Named variables of the system ROM, read and written through the health driver's ROM-access
// device node "/dev/vlthealth/vrom" with the device request VROM_IOCTL.
//
// The request record is the 63-byte layout below. Its two address fields hold byte offsets from
// the start of the record: the record, the variable's name (NUL-terminated) and the data buffer
// are passed to the driver as one block, record first, so the same bytes mean the same thing on
// a 64-bit build and to the driver.
//
// The device handle and the first-open flag are process-wide and belong to the agent's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "runtime/le.h"

namespace hostagent {

inline constexpr const char *VROM_DEVICE = "/dev/vlthealth/vrom";
inline constexpr unsigned long VROM_IOCTL = 0x4507;
inline constexpr uint16_t VROM_READ = 0xD8A4;
inline constexpr uint16_t VROM_WRITE = 0xD8A5;
inline constexpr uint32_t VROM_STATUS_FAILED = 1;  // bit 0 of the status word
inline constexpr int VROM_OPEN_ATTEMPTS = 6;       // on the first open only
inline constexpr unsigned VROM_OPEN_PAUSE = 5;     // seconds between those attempts

struct VromRequest {
  rt::le_u16 command;  // VROM_READ or VROM_WRITE
  uint8_t reserved1[16];
  rt::le_u16 data_length;  // in: capacity (read) or length (write); out: bytes returned
  uint8_t reserved2[16];
  rt::le_u32 data_address;   // offset of the data buffer from the record's start
  uint8_t data_count;        // 1
  rt::le_u32 data_length32;  // the same length, 32 bits
  rt::le_u32 name_address;   // offset of the variable's name from the record's start
  uint8_t name_count;        // 1
  rt::le_u32 name_length;    // the name's length with its NUL
  rt::le_u32 status;         // set by the driver; VROM_STATUS_FAILED means the request failed
  uint8_t reserved3[5];
};

static_assert(sizeof(VromRequest) == 63);
static_assert(std::is_trivially_copyable_v<VromRequest> && alignof(VromRequest) == 1);
static_assert(offsetof(VromRequest, command) == 0);
static_assert(offsetof(VromRequest, reserved1) == 2);
static_assert(offsetof(VromRequest, data_length) == 18);
static_assert(offsetof(VromRequest, reserved2) == 20);
static_assert(offsetof(VromRequest, data_address) == 36);
static_assert(offsetof(VromRequest, data_count) == 40);
static_assert(offsetof(VromRequest, data_length32) == 41);
static_assert(offsetof(VromRequest, name_address) == 45);
static_assert(offsetof(VromRequest, name_count) == 49);
static_assert(offsetof(VromRequest, name_length) == 50);
static_assert(offsetof(VromRequest, status) == 54);
static_assert(offsetof(VromRequest, reserved3) == 58);

// Sets the 63 bytes of the record to zero.
void clear_vrom_request(VromRequest *record);

// Opens the device node unless it is open. The first call in the process that cannot open it
// retries VROM_OPEN_ATTEMPTS times in all, VROM_OPEN_PAUSE seconds apart; later calls make one
// attempt. 0 when the device is open, else -1.
[[nodiscard]] int vrom_open();

// One device request of `command` for the variable `name`: the record, the name and `data`
// (capacity bytes, of which the first `length` are sent) as one block. On return data holds the
// block's data bytes as the driver left them, *returned the record's returned length and
// *status its status word. 0, or -1 when the device cannot be opened, the sizes do not fit the
// record or the device request fails.
[[nodiscard]] int vrom_request(uint16_t command, const char *name, unsigned char *data,
                               int capacity, int length, int *returned, uint32_t *status);

// Reads the variable `name` into buffer, whose capacity is *length bytes (at most 65535). The
// buffer is cleared first and receives only the bytes the driver returned, so bytes past the
// returned length are 0. *length becomes the returned length, cut to the capacity; it is
// updated also when the driver reports a failure. 0, or -1 when the device cannot be opened,
// the device request fails or the driver sets the failure bit.
[[nodiscard]] int read_rom_variable(const char *name, unsigned char *buffer, int *length);

// Writes length bytes of data to the variable `name`; the same results as the read.
[[nodiscard]] int write_rom_variable(const char *name, const unsigned char *data, int length);

// Closes the device and sets the first-open flag again, as at the start of the process.
void vrom_forget();

}  // namespace hostagent
