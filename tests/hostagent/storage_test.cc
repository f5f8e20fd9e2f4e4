/*
 * Checks storage_driver_present against made-up driver lists: each case writes its lists below a
 * fresh temporary root, asks about one driver name and compares the answer, 1 for present and 0
 * for absent.
 */
#include "hostagent/storage.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fixtures.h"

namespace hostagent {
namespace {

constexpr const char *DEVICES = "Character devices:\n  1 mem\n  4 tty\n\nBlock devices:\n  8 sd\n";

struct Case {
  const char *devices;  // /proc/devices, or null for none
  bool fc_report;       // /proc/scsi/vltfcTS exists
  const char *driver;
  int present;
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << '"' << c.driver << "\" expects " << c.present;
}

class StorageProbe : public ::testing::TestWithParam<Case> {};

TEST_P(StorageProbe, AnswersFromTheDriverLists) {
  const Case &c = GetParam();
  sbxtest::TempRoot root;
  // A null list leaves the file missing, which has to answer 0 rather than fail.
  if (c.devices != nullptr) root.write("host/proc/devices", c.devices);
  if (c.fc_report) root.write("host/proc/scsi/vltfcTS", "");
  EXPECT_EQ(storage_driver_present(c.driver), c.present) << c.driver;
}

// The cases keep only c_str() pointers into these strings, so the strings must live as long as the
// test run.
const std::string WITH_SA = std::string(DEVICES) + "254 vltsa\n";
const std::string WITH_IDA = std::string(DEVICES) + " 72 ida0\n 73 ida1\n";

// The ida lines answer for vltarray, while "ida" itself gives 0; vltfc follows the report file,
// not the device list.
INSTANTIATE_TEST_SUITE_P(
    Drivers, StorageProbe,
    ::testing::Values(Case{WITH_SA.c_str(), false, "vltsa", 1}, Case{DEVICES, false, "vltsa", 0},
                      Case{WITH_SA.c_str(), false, "vltarray", 0},
                      Case{WITH_IDA.c_str(), false, "vltarray", 1},
                      Case{WITH_IDA.c_str(), false, "vltsa", 0}, Case{nullptr, false, "vltsa", 0},
                      Case{nullptr, false, "vltarray", 0}, Case{DEVICES, true, "vltfc", 1},
                      Case{WITH_SA.c_str(), false, "vltfc", 0},
                      Case{WITH_SA.c_str(), true, "ida", 0}, Case{WITH_SA.c_str(), true, "", 0}));

}  // namespace
}  // namespace hostagent
