/*
 * Packs a request record, a variable name and a data buffer into one block, hands the block to a
 * device driver and copies the answer out of the same block. vrom_request opens the device on
 * demand through vrom_open, and the handle stays in g_handle for later requests until vrom_forget
 * closes it. The state has no lock, so the calls must stay on one thread.
 */
#include "hostagent/vrom.h"

#include <fcntl.h>

#include <cstring>
#include <vector>

#include "hostagent/hostdev.h"
#include "hostagent/hostsys.h"
#include "runtime/fd.h"
#include "runtime/framework.h"

namespace hostagent {

namespace {

constexpr uint32_t MAX_DATA = 0xFFFF;  // the record's 16-bit length field
constexpr size_t MAX_NAME = 255;

// The device state; the agent's one thread owns it.
rt::Fd g_handle;  // closed through the seam it was opened with
bool g_first_open = true;

}  // namespace

void clear_vrom_request(VromRequest *record) { std::memset(record, 0, sizeof *record); }

int vrom_open() {
  if (g_handle.valid()) return 0;
  g_handle = rt::Fd(hostdev().open(VROM_DEVICE, O_RDWR), hostdev().close);
  // A stop signal ends the retries: the agent is on its way out.
  for (int attempt = 1; !g_handle.valid() && g_first_open && attempt < VROM_OPEN_ATTEMPTS &&
                        rt::agent().stop_requested == 0;
       ++attempt) {
    // The first open can block for about 25 seconds: five retries, each after a 5-second pause.
    hostsys().pause_seconds(VROM_OPEN_PAUSE);
    g_handle = rt::Fd(hostdev().open(VROM_DEVICE, O_RDWR), hostdev().close);
  }
  // Cleared after a failure too, so a missing device costs later calls one attempt and no pause.
  g_first_open = false;
  return g_handle.valid() ? 0 : -1;
}

void vrom_forget() {
  g_handle.reset();
  g_first_open = true;
}

int vrom_request(uint16_t command, const char *name, unsigned char *data, int capacity, int length,
                 int *returned, uint32_t *status) {
  if (!g_handle.valid() && vrom_open() != 0) return -1;
  // The scan stops at 256 characters, so an overlong name yields 257 and is refused, while 255
  // characters yield 256 and fit.
  size_t name_size = strnlen(name, MAX_NAME + 1) + 1;
  if (name_size > MAX_NAME + 1 || capacity < 0 || uint32_t(capacity) > MAX_DATA || length < 0 ||
      length > capacity)
    return -1;

  // Block: record, name with its NUL, data buffer.
  const size_t name_at = sizeof(VromRequest);
  const size_t data_at = name_at + name_size;
  // The zero fill supplies the name's NUL, which the name copy leaves out. With the name "abc" the
  // name starts at 63 and the data at 63 + 4 = 67.
  std::vector<unsigned char> block(data_at + size_t(capacity), 0);
  VromRequest req;
  clear_vrom_request(&req);
  req.command.set(command);
  req.data_length.set(uint16_t(length));
  req.data_length32.set(uint32_t(length));
  req.data_address.set(uint32_t(data_at));
  req.data_count = 1;
  req.name_address.set(uint32_t(name_at));
  req.name_count = 1;
  req.name_length.set(uint32_t(name_size));
  std::memcpy(block.data(), &req, sizeof req);
  std::memcpy(block.data() + name_at, name, name_size - 1);
  if (length > 0) std::memcpy(block.data() + data_at, data, size_t(length));

  if (hostdev().ioctl(g_handle.get(), VROM_IOCTL, block.data()) < 0) return -1;

  std::memcpy(&req, block.data(), sizeof req);
  if (capacity > 0) std::memcpy(data, block.data() + data_at, size_t(capacity));
  *returned = req.data_length.get();
  *status = req.status.get();
  return 0;
}

}  // namespace hostagent
