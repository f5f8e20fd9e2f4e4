// ROM variables: the read and write operations on top of the ROM device request.
#include <cstring>
#include <vector>

#include "hostagent/vrom.h"

namespace hostagent {

int read_rom_variable(const char *name, unsigned char *buffer, int *length) {
  const int capacity = *length;
  if (capacity < 0) return -1;
  // Only what the driver returns counts: stale bytes never become a value.
  if (capacity > 0) std::memset(buffer, 0, size_t(capacity));
  std::vector<unsigned char> data(size_t(capacity), 0);
  int returned = 0;
  uint32_t status = 0;
  if (vrom_request(VROM_READ, name, data.data(), capacity, capacity, &returned, &status) != 0)
    return -1;
  if (returned > capacity) returned = capacity;
  if (returned > 0) std::memcpy(buffer, data.data(), size_t(returned));
  *length = returned;
  return (status & VROM_STATUS_FAILED) != 0 ? -1 : 0;
}

int write_rom_variable(const char *name, const unsigned char *data, int length) {
  if (length < 0) return -1;
  std::vector<unsigned char> copy(data, data + length);
  int returned = 0;
  uint32_t status = 0;
  if (vrom_request(VROM_WRITE, name, copy.data(), length, length, &returned, &status) != 0)
    return -1;
  return (status & VROM_STATUS_FAILED) != 0 ? -1 : 0;
}

}  // namespace hostagent
