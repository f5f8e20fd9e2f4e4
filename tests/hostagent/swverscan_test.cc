// The software-version scan against a fake rpm, a fake lsmod, fixture driver reports and
// devices behind the seam.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hostagent/swver.h"
#include "hostagent/swversteps.h"
#include "tests/hostagent/capture.h"
#include "tests/hostagent/swverfix.h"

namespace hostagent {
namespace {

using testing::count_of;
using testing::FakeRom;
using testing::Package;
using testing::read_host;
using testing::stderr_of;
using testing::SwverTest;
using testing::word_answer;

// A test first arranges packages, modules, reports and devices, then calls scan() and compares the
// rows. Further scans in the same test work on the same table, which is how updates and removals
// are checked.
class Scan : public SwverTest {
 protected:
  // One scan; its log lines go to log_.
  int scan() {
    // No test expects -2, so it would show that the scan's result was not assigned.
    int rc = -2;
    log_ = stderr_of([&] { rc = do_swver_scan(); });
    return rc;
  }

  // The instance number of the row named `name`, or -1.
  static int row_of(const char *name) {
    SwverEntry *e = swver_find(name);
    return e == nullptr ? -1 : e->object->index[0].get();
  }
  // Counts the entries in memory, not the registry files, so a row that failed to be created can
  // be seen to have left no entry.
  static int row_count() {
    int n = 0;
    rt::queue_node *cur = swver_entries();
    while (rt::queue_get(swver_entries(), &cur, rt::QUEUE_GET_NEXT) != nullptr) ++n;
    return n;
  }

  // The ROM device is missing until a test calls this; firmware() alone only prepares what it
  // would answer.
  void plug_rom() { devices_.add(VROM_DEVICE, rom_.answer()); }
  // The firmware variable with one component's major, minor and letter bytes.
  void firmware(int major_at, unsigned char major, unsigned char minor, unsigned char letter) {
    auto &v = rom_.vars["VLHUV"];
    // The whole variable is zeroed first, so a second call also clears the component that the
    // first one set.
    v.assign(FIRMWARE_VARIABLE_SIZE, 0);
    v[major_at] = major;
    v[major_at + 1] = minor;
    v[major_at + 2] = letter;
  }

  FakeRom rom_;
  std::string log_;
};

// The fields of a row that are compared together. Index and date are left out and need their own
// checks; location is compared but not printed on failure.
struct Texts {
  std::string name, description, version, version_binary, location;
  int32_t type, status;
  bool operator==(const Texts &) const = default;
};

void PrintTo(const Texts &t, std::ostream *os) {
  *os << t.name << " | " << t.description << " | " << t.version << " | " << t.version_binary
      << " | type " << t.type << " status " << t.status;
}

Texts texts(const SwverValues &v) {
  return {v.name,     v.description, v.version,     v.version_binary,
          v.location, v.type.get(),  v.status.get()};
}

TEST_F(Scan, FirstScanWithoutTheRomMakesTheFourFirmwareRows) {
  ASSERT_NO_FATAL_FAILURE(make_misc());
  ASSERT_EQ(scan(), 0) << log_;
  EXPECT_EQ(log_, "");
  // The order of these rows fixes their instance numbers: CONFIG 0, SYSTEMBIOSUP 1, DIAGS 2,
  // DISKDR 3. The tests below rely on it when they expect the first package in row 4.
  const Texts want[] = {
      {"CONFIG", "Veltra System Configuration Utility", "0.0", "0.0", "", 4, 1},
      {"SYSTEMBIOSUP", "Veltra System BIOSUP Utility", "0.0", "0.0", "", 4, 1},
      {"DIAGS", "Veltra Diagnostics Utility", "0.0", "0.0", "", 4, 1},
      {"DISKDR", "Veltra Drive Array Diagnostic Utility", "0.0", "0.0", "", 4, 1},
  };
  for (int i = 0; i < 4; ++i) {
    SwverValues v = row(i);
    EXPECT_EQ(texts(v), want[i]);
    EXPECT_EQ(v.index.get(), i);
    EXPECT_EQ(std::vector<uint8_t>(v.date, v.date + 7), std::vector<uint8_t>(7, 0));
  }
  EXPECT_EQ(row_count(), 4);
  EXPECT_EQ(next_index(), 4);
  // The missing ROM device cost six attempts once; later scans try once and keep the rows.
  EXPECT_EQ(devices_.opens(VROM_DEVICE), 6);
  // Six attempts have five gaps, each a pause of 5 seconds, which the fixture records instead of
  // waiting.
  EXPECT_EQ(pauses(), std::vector<unsigned>(5, 5));
  ASSERT_EQ(scan(), 0) << log_;
  EXPECT_EQ(devices_.opens(VROM_DEVICE), 7);
  EXPECT_EQ(pauses().size(), 5u);
  EXPECT_EQ(row_count(), 4);
  EXPECT_EQ(texts(row(0)), want[0]);
}

// A firmware row's status follows its version: 2 when the ROM gives one, 1 when the bytes come out
// as "0.0". The row itself stays in either case.
TEST_F(Scan, FirmwareVersionsFollowTheRom) {
  plug_rom();
  firmware(3, 2, 10, 'B');  // CONFIG
  ASSERT_EQ(scan(), 0) << log_;
  EXPECT_EQ(row(0).version, std::string("2.10B"));
  EXPECT_EQ(row(0).version_binary, std::string("0.0"));  // only the version follows updates
  EXPECT_EQ(row(0).status.get(), 2);
  EXPECT_EQ(row(2).version, std::string("0.0"));  // DIAGS
  EXPECT_EQ(row(2).status.get(), 1);

  firmware(9, 1, 5, 'A');  // DIAGS now, CONFIG all zeros
  ASSERT_EQ(scan(), 0) << log_;
  EXPECT_EQ(row(0).version, std::string("0.0"));
  EXPECT_EQ(row(0).status.get(), 1);
  EXPECT_EQ(row(2).version, std::string("1.5A"));
  EXPECT_EQ(row(2).status.get(), 2);

  rom_.fail_status = true;  // an unreadable variable: every firmware row is status 1
  ASSERT_EQ(scan(), 0) << log_;
  // The failed read leaves the last version text in place; only the status drops.
  EXPECT_EQ(row(2).version, std::string("1.5A"));
  EXPECT_EQ(row(2).status.get(), 1);
}

TEST_F(Scan, StaleRomBytesNeverBecomeAVersion) {
  plug_rom();
  rom_.filler = 7;                                     // garbage behind the returned bytes
  // Three bytes cover offsets 0 to 2, while CONFIG's version starts at offset 3. If the scan read
  // past the returned length, it would find the filler and report a version beginning with "7.7".
  rom_.vars["VLHUV"] = std::vector<unsigned char>(3);  // too short to hold CONFIG's bytes
  ASSERT_EQ(scan(), 0) << log_;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(row(i).version, std::string("0.0")) << i;
    EXPECT_EQ(row(i).status.get(), 1) << i;
  }
}

// The four firmware rows come first, so the packages get rows 4 to 6 in the order of the listing.
// bash is passed over; sbxstor is taken for its summary, as its name has no vlt, and its row name
// gets the prefix LINUX. The agent has type 3, the two drivers type 2, and sbxstor has status 1
// because no such module is loaded.
TEST_F(Scan, PackagesOfTheMakerBecomeRows) {
  ASSERT_NO_FATAL_FAILURE(make_misc());
  packages({{"vltagent", "7.1.0", "Veltra Host Agent for Linux"},
            {"bash", "5.2", "The GNU Bourne Again shell"},
            {"vltci", "2.0.1", "Veltra channel interface driver"},
            {"sbxstor", "1.2", "Veltra storage drivers"}});
  modules({"vltci", "ext4"});
  ASSERT_EQ(scan(), 0) << log_;
  EXPECT_EQ(log_, "");
  // One rpm call lists all packages; the scan does not ask for them one by one.
  EXPECT_EQ(rpm_calls(), "-qai\n");
  EXPECT_EQ(row_count(), 7);
  EXPECT_EQ(texts(row(4)),
            (Texts{"vltagent", "Veltra Host Agent for Linux", "7.1.0", "7.1.0", "", 3, 2}));
  EXPECT_EQ(texts(row(5)),
            (Texts{"vltci", "Veltra channel interface driver", "2.0.1", "2.0.1", "", 2, 2}));
  EXPECT_EQ(texts(row(6)),
            (Texts{"LINUXsbxstor", "Veltra storage drivers", "1.2", "1.2", "", 2, 1}));
  EXPECT_EQ(row(6).index.get(), 6);
  EXPECT_EQ(next_index(), 7);
  EXPECT_EQ(row_of("bash"), -1);
}

TEST_F(Scan, DriverPackageIsPresentWhileItsModuleIsLoaded) {
  packages({{"vltci", "2.0.1", "Veltra channel interface driver"}});
  modules({"vltci"});
  ASSERT_EQ(scan(), 0) << log_;
  EXPECT_EQ(row(4).status.get(), 2);
  // Both names contain vltci, yet neither counts: the module name has to match as a whole. The row
  // stays with its type and only the status changes.
  modules({"vltcix", "xvltci"});
  ASSERT_EQ(scan(), 0) << log_;
  EXPECT_EQ(row(4).status.get(), 1);
  EXPECT_EQ(row(4).type.get(), 2);
}

// After the firmware rows, the three packages hold instances 4, 5 and 6, and the next index is 7.
// Removing vltb frees instance 5 but leaves the next index alone. vltd then takes instance 5 with
// index 7, and since 7 is still the lowest free number, the next index does not move.
TEST_F(Scan, RemovedPackageLosesItsRowAndTheNextRowTakesItsNumber) {
  ASSERT_NO_FATAL_FAILURE(make_misc());
  packages({{"vlta", "1", "Veltra a"}, {"vltb", "2", "Veltra b"}, {"vltc", "3", "Veltra c"}});
  ASSERT_EQ(scan(), 0) << log_;
  ASSERT_EQ(row_of("vltb"), 5);
  EXPECT_EQ(next_index(), 7);

  packages({{"vlta", "1", "Veltra a"}, {"vltc", "3", "Veltra c"}});
  ASSERT_EQ(scan(), 0) << log_;
  EXPECT_EQ(row_of("vltb"), -1);
  EXPECT_FALSE(read_host("swver.5"));
  EXPECT_TRUE(read_host("swver.6"));
  EXPECT_EQ(next_index(), 7);

  packages({{"vlta", "1", "Veltra a"}, {"vltc", "3", "Veltra c"}, {"vltd", "4", "Veltra d"}});
  ASSERT_EQ(scan(), 0) << log_;
  EXPECT_EQ(row_of("vltd"), 5);
  EXPECT_EQ(row(5).index.get(), 7);
  EXPECT_EQ(next_index(), 7);
  EXPECT_EQ(row_count(), 7);
}

TEST_F(Scan, LongPackageFieldsAreCut) {
  packages(
      {{"vlt" + std::string(200, 'n'), std::string(80, '9'), "Veltra " + std::string(200, 's')}});
  ASSERT_EQ(scan(), 0) << log_;
  SwverValues v = row(4);
  // The name is cut at 127 characters: the three of "vlt" and 124 more.
  EXPECT_EQ(std::string(v.name), "vlt" + std::string(124, 'n'));
  EXPECT_EQ(std::string(v.version), std::string(50, '9'));
  EXPECT_EQ(std::string(v.description).size(), 127u);
}

// An adapter report gives a row when it has a description, a driver name and a driver version.
// eth2 has an empty description and lo has no driver name, so neither gives one. With eth0 and
// eth1 sharing a row, the count is the four firmware rows plus vltnc and sbxnic, which makes 6.
TEST_F(Scan, NetworkAdapterReportsGiveDriverRows) {
  const std::string dir = "host/proc/net/PRO_LAN_Adapters/";
  const std::string report =
      "Description               vltnc\nPart_Number               123\n"
      "Driver_Name     \t  Veltra NC-Series Gigabit Driver\nDriver_Version            5.2.16\n";
  root_.write(dir + "eth0.info", report);
  root_.write(dir + "eth1.info", report);  // the same driver twice: one row
  root_.write(dir + "eth2.info", "Description\nDriver_Name x\nDriver_Version 1\n");
  root_.write(dir + "eth3.info",
              "Description sbxnic\nDriver_Name Veltra NIC\nDriver_Version 1.0\n");
  root_.write(dir + "lo.info", "Description lo\nDriver_Version 1\n");
  ASSERT_EQ(scan(), 0) << log_;
  EXPECT_EQ(row_count(), 6);
  ASSERT_GE(row_of("vltnc"), 0);
  EXPECT_EQ(texts(row(row_of("vltnc"))),
            (Texts{"vltnc", "Veltra NC-Series Gigabit Driver", "5.2.16", "5.2.16", "", 2, 2}));
  EXPECT_GE(row_of("sbxnic"), 0);  // no renames for adapter drivers
  EXPECT_EQ(row_of("lo"), -1);
}

TEST_F(Scan, StorageDriversThatArePresentAnswerTheirVersions) {
  root_.write("host/proc/devices", "Character devices:\n  1 mem\n 72 ida0\n254 vltsa\n");
  root_.write("host/proc/scsi/vltfcTS", "");
  // The version is made from the three low bytes of the answer, each printed in decimal:
  // 0x00020A03 gives 2, 10 and 3, so "2.10.3". In the fcp-scsi answer 0x01040001 the top byte is 1
  // and does not appear in "4.0.1".
  devices_.add("/dev/ida/c0d0", word_answer(0x31313232, 0x00020A03));
  devices_.add("/dev/vltsa/c0d0", word_answer(0x80044209, 0x00010203));
  devices_.add("/dev/sdb", word_answer(0x80045a09, 0x00090909));  // no answer to the probe
  // The only disk in this test that answers both requests: the probe 0x5387 with 0, and then the
  // version request.
  devices_.add("/dev/sdc", [](unsigned long r, void *arg) {
    return r == 0x5387 ? 0 : word_answer(0x80045a09, 0x01040001)(r, arg);
  });
  devices_.add("/dev/sdd", word_answer(0x5387, 0));
  ASSERT_EQ(scan(), 0) << log_;
  EXPECT_EQ(texts(row(row_of("ida"))),
            (Texts{"ida", "Veltra QUILL2 Driver", "2.10.3", "2.10.3", "", 2, 2}));
  EXPECT_EQ(texts(row(row_of("vltsa"))),
            (Texts{"vltsa", "Veltra VLTSA Driver", "1.2.3", "1.2.3", "", 2, 2}));
  EXPECT_EQ(texts(row(row_of("fcp-scsi"))),
            (Texts{"fcp-scsi", "Veltra FCP-SCSI Driver", "4.0.1", "4.0.1", "", 2, 2}));
  // The disks are tried in order. sda does not exist and costs one open; sdb fails the probe and
  // is therefore not asked for its version.
  EXPECT_EQ(devices_.opens("/dev/sda"), 1);
  EXPECT_EQ(devices_.requests("/dev/sdb"), std::vector<unsigned long>{0x5387});
  EXPECT_EQ(devices_.opens("/dev/sdd"), 0);  // the search ends with the first that answers
  EXPECT_EQ(devices_.open_count(), 0u);      // every storage device was closed
}

// Being listed is not enough for a row, as the version has to come from a device. ida has no
// device here, vltsa refuses the version request, and sda answers the probe but not the version.
TEST_F(Scan, StorageDriverWithoutAnAnsweringDeviceHasNoRow) {
  root_.write("host/proc/devices", "254 vltsa\n 72 ida\n");
  root_.write("host/proc/scsi/vltfcTS", "");
  devices_.add("/dev/vltsa/c0d0", word_answer(0x1, 0));  // refuses the version request
  devices_.add("/dev/sda", [](unsigned long r, void *) { return r == 0x5387 ? 0 : -1; });
  devices_.add("/dev/sdb", word_answer(0x5387, 0));
  ASSERT_EQ(scan(), 0) << log_;
  EXPECT_EQ(row_count(), 4);
  EXPECT_EQ(devices_.opens("/dev/ida/c0d0"), 1);
  // The search ends at the first disk that answers the probe, even though its version request then
  // fails, so sdb is not tried.
  EXPECT_EQ(devices_.opens("/dev/sdb"), 0);
  EXPECT_EQ(devices_.open_count(), 0u);
}

// The devices would answer, but no driver list names their drivers. Presence is checked first, so
// none of them may be opened.
TEST_F(Scan, AbsentStorageDriversAreNotAsked) {
  devices_.add("/dev/ida/c0d0", word_answer(0x31313232, 1));
  devices_.add("/dev/vltsa/c0d0", word_answer(0x80044209, 1));
  ASSERT_EQ(scan(), 0) << log_;
  EXPECT_EQ(devices_.opens("/dev/ida/c0d0"), 0);
  EXPECT_EQ(devices_.opens("/dev/vltsa/c0d0"), 0);
  EXPECT_EQ(devices_.opens("/dev/sda"), 0);
}

TEST_F(Scan, RowThatCannotBeWrittenFailsTheScan) {
  // The file inside makes swver.4 a directory, so the row's own file cannot be written there. 4 is
  // the first number free after the firmware rows.
  root_.write("suite/var/spool/veltra/foundation/registry/host/swver.4/blocker", "");
  packages({{"vltagent", "7.1.0", "Veltra Host Agent"}});
  EXPECT_EQ(scan(), -1);
  EXPECT_EQ(count_of(log_, ": Can't create object: vltagent  (PEER3023)\n"), 1u) << log_;
  EXPECT_EQ(row_of("vltagent"), -1);
}

TEST_F(Scan, RowThatCannotBeRewrittenFailsTheScan) {
  packages({{"vltagent", "7.1.0", "Veltra Host Agent"}});
  ASSERT_EQ(scan(), 0) << log_;
  std::string file = testing::host_file("swver.4");
  // The row's file has to go first, because the directory of the same name cannot be made while it
  // exists. The second scan fails although the package is unchanged, since it rewrites the row
  // anyway.
  ASSERT_EQ(unlink(file.c_str()), 0);
  root_.write("suite/var/spool/veltra/foundation/registry/host/swver.4/blocker", "");
  EXPECT_EQ(scan(), -1);
  EXPECT_EQ(count_of(log_, ": Can't update OS swver object: Veltra Host Agent  (PEER3023)\n"), 1u)
      << log_;
}

TEST_F(Scan, FirmwareRowThatCannotBeMadeFailsTheFirstScan) {
  root_.write("suite/var/spool/veltra/foundation/registry/host/swver.0/blocker", "");
  EXPECT_EQ(scan(), -1);
  EXPECT_EQ(count_of(log_, ": Can't do_init object: CONFIG  (PEER3023)\n"), 1u) << log_;
  // CONFIG is the first row to be made and takes number 0. Its failure ends the setup, so the
  // other three firmware rows are not made either.
  EXPECT_EQ(row_count(), 0);
}

// The appliance description as the appliance module would hand it out.
const char *g_product = nullptr;
const char *g_lomx_name = nullptr;
const char *g_lomx_version = nullptr;

// Reads the globals at the time of the call, so a test can change a value after the fixture has
// registered this function. An unknown key gives null, just like a value that is not set.
const char *appliance_value(const char *key) {
  std::string k = key;
  return k == "ProductName"   ? g_product
         : k == "LomxName"    ? g_lomx_name
         : k == "LomxVersion" ? g_lomx_version
                              : nullptr;
}

// Registers a description that answers 1 to the question whether this is an appliance, with all
// three values set; a test then changes the one it needs.
class Appliance : public Scan {
 protected:
  Appliance() {
    g_product = "Storage Server";
    g_lomx_name = "LOMX";
    g_lomx_version = "2.3";
    swver_set_appliance({[] { return 1; }, appliance_value});
  }
  // The registration is held outside the fixture, so it is cleared here to keep later tests from
  // running as an appliance.
  ~Appliance() override { swver_set_appliance({nullptr, nullptr}); }
  int swver() {
    int rc = -2;
    // Calls do_swver and not do_swver_scan, because the choice between the appliance row and the
    // scan is made there.
    log_ = stderr_of([&] { rc = do_swver(); });
    return rc;
  }
};

TEST_F(Appliance, HasOneRowAndRunsNoScan) {
  // This package would get a row if the scan ran, so the single row and the empty list of rpm
  // calls prove that it did not.
  packages({{"vltagent", "7.1.0", "Veltra Host Agent"}});
  ASSERT_EQ(swver(), 0) << log_;
  EXPECT_EQ(row_count(), 1);
  // LomxName becomes the name, ProductName the description, and LomxVersion fills both version
  // items.
  EXPECT_EQ(texts(row(0)), (Texts{"LOMX", "Storage Server", "2.3", "2.3", "", 5, 2}));
  EXPECT_EQ(rpm_calls(), "");
  EXPECT_EQ(devices_.opens(VROM_DEVICE), 0);
  g_lomx_version = "9.9";
  ASSERT_EQ(swver(), 0);  // made once, never refreshed
  EXPECT_EQ(row(0).version, std::string("2.3"));
}

TEST_F(Appliance, MissingValueIsLogged) {
  g_lomx_version = nullptr;
  EXPECT_EQ(swver(), -1);
  EXPECT_EQ(count_of(log_, "do_swver_appliance: LomxVersion not found\n"), 1u) << log_;
  // The missing value is noticed before a row exists, so no half-filled row is left behind.
  EXPECT_EQ(row_count(), 0);
}

}  // namespace
}  // namespace hostagent
