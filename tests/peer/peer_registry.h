// The fixture of the peer's answer tests: the definition array and a crafted host registry.
#pragma once

#include <gtest/gtest.h>

#include "peer/mibdefs.h"
#include "tests/support/fixtures.h"
#include "tests/support/host_registry.h"

namespace peertest {

class PeerRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(peer::get_mib_defs(), 0);
    sbxtest::write_host_registry();
  }
  void TearDown() override { peer::free_mib_defs(); }
  sbxtest::TempRoot root_;
};

}  // namespace peertest
