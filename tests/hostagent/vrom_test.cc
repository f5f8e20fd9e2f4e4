/*
 * Runs ROM variable reads and writes against a fake device table and a fake ROM that keeps the
 * requests it was sent. Tests call plug_rom() to add the device, or leave it out to act as a host
 * without the driver, then check the result, the returned length, the buffer and the request.
 * Pauses are recorded instead of slept, so the retry tests finish at once. The opened device is
 * kept from one call to the next, so the fixture drops it after each test to keep the open counts
 * independent.
 */
#include "hostagent/vrom.h"

#include <gtest/gtest.h>

#include <vector>

#include "hostagent/hostsys.h"
#include "tests/hostagent/fakedev.h"

namespace hostagent {
namespace {

using testing::FakeDevices;
using testing::FakeRom;

std::vector<unsigned> g_pauses;

class Vrom : public ::testing::Test {
 protected:
  Vrom() {
    hostsys().pause_seconds = [](unsigned s) { g_pauses.push_back(s); };
    g_pauses.clear();
  }
  // This body runs before devices_ and rom_ are destroyed, so the kept device is dropped while the
  // fakes behind it still exist and the hooks are still in place.
  ~Vrom() override {
    vrom_forget();
    hostsys_reset();
  }
  // `failures` is how many opens fail before one succeeds: with 2, the third attempt gets the
  // device.
  void plug_rom(int failures = 0) { devices_.add(VROM_DEVICE, rom_.answer(), failures); }

  FakeDevices devices_;
  FakeRom rom_;
};

TEST_F(Vrom, ReadRequestCarriesTheRecordTheNameAndTheBuffer) {
  plug_rom();
  rom_.vars["VLHUV"] = {1, 2, 3};
  unsigned char buf[136];
  int len = sizeof buf;
  ASSERT_EQ(read_rom_variable("VLHUV", buf, &len), 0);
  ASSERT_EQ(rom_.seen.size(), 1u);
  const VromRequest &r = rom_.seen[0];
  EXPECT_EQ(r.command.get(), VROM_READ);
  EXPECT_EQ(r.data_length.get(), 136);
  EXPECT_EQ(r.data_length32.get(), 136u);
  EXPECT_EQ(r.data_count, 1);
  EXPECT_EQ(r.name_count, 1);
  EXPECT_EQ(r.name_length.get(), 6u);  // "VLHUV" and its NUL
  // Addresses are offsets from the start of the request block: the record takes 63 bytes, so the
  // name starts at 63 and the data at 63 + 6 = 69.
  EXPECT_EQ(r.name_address.get(), sizeof(VromRequest));
  EXPECT_EQ(r.data_address.get(), sizeof(VromRequest) + 6);
  EXPECT_EQ(r.status.get(), 0u);
  for (auto *reserved : {r.reserved1, r.reserved2})
    EXPECT_EQ(std::vector<uint8_t>(reserved, reserved + 16), std::vector<uint8_t>(16, 0));
  EXPECT_EQ(std::vector<uint8_t>(r.reserved3, r.reserved3 + 5), std::vector<uint8_t>(5, 0));
  EXPECT_EQ(rom_.names[0], "VLHUV");
  EXPECT_EQ(len, 3);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{1, 2, 3, 0}));
}

TEST_F(Vrom, ClearedRecordIsAllZero) {
  VromRequest r;
  memset(&r, 0xA5, sizeof r);
  clear_vrom_request(&r);
  const auto *b = reinterpret_cast<const unsigned char *>(&r);
  // Comparing with 63 zeros also pins the record's size: padding between the fields would make the
  // vectors differ in length.
  EXPECT_EQ(std::vector<uint8_t>(b, b + sizeof r), std::vector<uint8_t>(63, 0));
}

TEST_F(Vrom, FirstOpenRetriesSixTimesThenOnceEachCall) {
  unsigned char buf[8];
  int len = sizeof buf;
  EXPECT_EQ(read_rom_variable("VLHUV", buf, &len), -1);
  EXPECT_EQ(devices_.opens(VROM_DEVICE), 6);
  // Six attempts have five gaps of 5 seconds each; there is no pause after the last failure.
  EXPECT_EQ(g_pauses, std::vector<unsigned>(5, 5));
  EXPECT_EQ(read_rom_variable("VLHUV", buf, &len), -1);
  EXPECT_EQ(devices_.opens(VROM_DEVICE), 7);
  EXPECT_EQ(g_pauses.size(), 5u);
  // A driver loaded later is found by the next read, at its one attempt.
  plug_rom();
  EXPECT_EQ(read_rom_variable("VLHUV", buf, &len), 0);
  EXPECT_EQ(devices_.opens(VROM_DEVICE), 8);
  EXPECT_EQ(g_pauses.size(), 5u);
}

TEST_F(Vrom, DeviceThatAppearsDuringTheFirstRetriesIsKeptOpen) {
  plug_rom(2);
  unsigned char buf[8];
  int len = sizeof buf;
  EXPECT_EQ(read_rom_variable("VLHUV", buf, &len), 0);
  EXPECT_EQ(g_pauses, std::vector<unsigned>(2, 5));
  // The length is both input and output: the first read replaced it with the returned length, so
  // the capacity must be set again.
  len = sizeof buf;
  EXPECT_EQ(read_rom_variable("VLHUV", buf, &len), 0);
  EXPECT_EQ(devices_.opens(VROM_DEVICE), 3);
  EXPECT_EQ(devices_.open_count(), 1u);
}

TEST_F(Vrom, FailureBitRefusesButTheLengthIsUpdated) {
  plug_rom();
  rom_.vars["VLHUV"] = std::vector<unsigned char>(10, 7);
  rom_.fail_status = true;
  unsigned char buf[136];
  int len = sizeof buf;
  EXPECT_EQ(read_rom_variable("VLHUV", buf, &len), -1);
  // A caller can't take a changed length as a sign of success; the return value alone tells.
  EXPECT_EQ(len, 10);
}

TEST_F(Vrom, FailedDeviceRequestRefuses) {
  plug_rom();
  rom_.fail_request = true;
  unsigned char buf[16];
  int len = sizeof buf;
  EXPECT_EQ(read_rom_variable("VLHUV", buf, &len), -1);
  unsigned char data[2] = {1, 2};
  EXPECT_EQ(write_rom_variable("VLHUV", data, 2), -1);
}

TEST_F(Vrom, BytesPastTheReturnedLengthCountAsZero) {
  plug_rom();
  rom_.vars["VLHUV"] = {9, 9, 9, 9};
  rom_.filler = 0xAA;  // the driver leaves garbage behind the value
  unsigned char buf[32];
  memset(buf, 0xEE, sizeof buf);  // and so did an earlier read
  int len = sizeof buf;
  ASSERT_EQ(read_rom_variable("VLHUV", buf, &len), 0);
  EXPECT_EQ(len, 4);
  std::vector<uint8_t> want(32, 0);
  std::fill(want.begin(), want.begin() + 4, 9);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 32), want);
}

TEST_F(Vrom, ReturnedLengthIsCutToTheCapacity) {
  plug_rom();
  rom_.vars["VLHUV"] = std::vector<unsigned char>(8, 1);
  // Makes the driver claim more than the eight bytes buf can hold. Passing that length on would
  // send the caller past the end of its buffer.
  rom_.extra_length = 100;
  unsigned char buf[8];
  int len = sizeof buf;
  ASSERT_EQ(read_rom_variable("VLHUV", buf, &len), 0);
  EXPECT_EQ(len, 8);
}

TEST_F(Vrom, MissingDeviceLeavesTheBufferCleared) {
  unsigned char buf[8];
  memset(buf, 0xEE, sizeof buf);
  int len = sizeof buf;
  EXPECT_EQ(read_rom_variable("VLHUV", buf, &len), -1);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), std::vector<uint8_t>(8, 0));
}

TEST_F(Vrom, WriteSendsTheDataWithTheWriteCommand) {
  plug_rom();
  const unsigned char data[] = {5, 6, 7};
  ASSERT_EQ(write_rom_variable("CQHLOG", data, 3), 0);
  ASSERT_EQ(rom_.seen.size(), 1u);
  EXPECT_EQ(rom_.seen[0].command.get(), VROM_WRITE);
  EXPECT_EQ(rom_.seen[0].data_length.get(), 3);
  EXPECT_EQ(rom_.seen[0].data_length32.get(), 3u);
  EXPECT_EQ(rom_.vars["CQHLOG"], (std::vector<unsigned char>{5, 6, 7}));
  rom_.fail_status = true;
  EXPECT_EQ(write_rom_variable("CQHLOG", data, 3), -1);
}

TEST_F(Vrom, OversizedBufferIsRefusedBeforeAnyRequest) {
  plug_rom();
  // 70000 is above 65535, the largest value a 16-bit length can carry.
  std::vector<unsigned char> big(70000);
  int len = int(big.size());
  EXPECT_EQ(read_rom_variable("VLHUV", big.data(), &len), -1);
  EXPECT_TRUE(rom_.seen.empty());
}

}  // namespace
}  // namespace hostagent
