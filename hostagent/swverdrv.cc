// Storage-driver rows of the software-version table: each driver that is present is asked for
// its version word through its device node.
#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "hostagent/hostdev.h"
#include "hostagent/storage.h"
#include "hostagent/swver.h"
#include "hostagent/swversteps.h"
#include "runtime/fd.h"

namespace hostagent {

namespace {

constexpr int32_t STATUS_PRESENT = 2;

struct StorageDriver {
  const char *driver;       // the name the presence test knows
  const char *device;       // the node asked for the version
  unsigned long request;    // the version request; its argument is one 32-bit word
  const char *row;          // the row's name
  const char *description;  // the row's description
};

constexpr StorageDriver ARRAY = {"vltarray", "/dev/ida/c0d0", 0x31313232, "ida",
                                 "Veltra QUILL2 Driver"};
constexpr StorageDriver SA = {"vltsa", "/dev/vltsa/c0d0", 0x80044209, "vltsa",
                              "Veltra VLTSA Driver"};
constexpr StorageDriver FC = {"vltfc", "/dev/sd%c", 0x80045a09, "fcp-scsi",
                              "Veltra FCP-SCSI Driver"};
constexpr unsigned long FC_PROBE = 0x5387;  // answered by the disks the FC driver serves
constexpr size_t FC_PROBE_SIZE = 64;        // room for the probe's answer

// Bits 16-23, 8-15 and 0-7 of the word as "%d.%d.%d".
std::string version_text(uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u", (word >> 16) & 0xFF, (word >> 8) & 0xFF,
                word & 0xFF);
  return text;
}

// Owner of a device descriptor from the seam.
class Device {
 public:
  explicit Device(const char *path) : fd_(hostdev().open(path, O_RDONLY), hostdev().close) {}

  bool open() const { return fd_.valid(); }
  bool request(unsigned long request, void *arg) const {
    return hostdev().ioctl(fd_.get(), request, arg) >= 0;
  }
  // The version word of the driver behind the node.
  bool version(unsigned long request, uint32_t *word) const {
    rt::le_u32 answer{};
    if (!this->request(request, &answer)) return false;
    *word = answer.get();
    return true;
  }

 private:
  rt::Fd fd_;
};

// The row of a driver whose device answered its version request with `word`.
int driver_row(const StorageDriver &d, uint32_t word) {
  return swver_found(d.row, version_text(word).c_str(), d.description, SWVER_TYPE_DRIVER,
                     STATUS_PRESENT);
}

// A driver reached through one fixed device node.
int node_driver(const StorageDriver &d) {
  if (!storage_driver_present(d.driver)) return 0;
  Device dev(d.device);
  uint32_t word = 0;
  if (!dev.open() || !dev.version(d.request, &word)) return 0;
  return driver_row(d, word);
}

// The FC driver: the first SCSI disk that answers the probe is asked for the version.
int fc_driver() {
  if (!storage_driver_present(FC.driver)) return 0;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    char path[32];
    std::snprintf(path, sizeof path, FC.device, letter);
    Device dev(path);
    unsigned char probe[FC_PROBE_SIZE] = {};
    if (!dev.open() || !dev.request(FC_PROBE, probe)) continue;
    uint32_t word = 0;
    if (!dev.version(FC.request, &word)) return 0;
    return driver_row(FC, word);
  }
  return 0;
}

}  // namespace

int swver_storage_drivers() {
  if (node_driver(ARRAY) != 0 || node_driver(SA) != 0 || fc_driver() != 0) return -1;
  return 0;
}

}  // namespace hostagent
