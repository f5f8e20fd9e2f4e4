#include "runtime/distro.h"

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

namespace {

struct IssueCase {
  const char *issue;  // null: no /etc/issue
  int status;
  const char *name;
  const char *version;
};

const IssueCase ISSUE_CASES[] = {
    {"\nRed Hat Linux release 6.2 (Zoot)\nKernel \\r on an \\m\n\n", 0, "RedHat", "6.2"},
    {"Red Hat Linux release 7.1 (Seawolf)\n", 0, "RedHat", "7.1"},
    {"Red Hat Linux release 7.2 (Enigma)\nKernel \\r on an \\m\n", 0, "RedHat", "7.2"},
    {"Welcome to SuSE Linux 7.0 (i386) - Kernel \\r (\\l).\n", 0, "SuSE", "7.0"},
    {"Welcome to SuSE Linux 7.2 (i386) - Kernel \\r (\\l).\n", 0, "SuSE", "7.2"},
    {"Welcome to SuSE SLES-7 (i386) - Kernel \\r (\\l).\n", 0, "SuSE", "SLES-7"},
    {"Caldera OpenLinux 3.1\n", 0, "Caldera", "3.1"},
    {"Caldera OpenLinux 3.1.1 Server\n", 0, "Caldera", "3.1.1"},
    {"Debian GNU/Linux 12 \\n \\l\n\n", 2, "Unknown", ""},
    {"", 2, "Unknown", ""},
    {nullptr, 1, "Unknown", ""},
    // A vendor without a known version, and a version without its vendor, are not enough.
    {"Red Hat Linux release 9 (Shrike)\n", 2, "Unknown", ""},
    {"Linux 7.2 kernel\n", 2, "Unknown", ""},
    // Of several Red Hat versions in one piece the last one tried wins.
    {"Red Hat 7.2 6.2 (x)\n", 0, "RedHat", "7.2"},
    // The version must lie within the same 27-character piece as the vendor.
    {"Welcome to Caldera OpenLinux Server 3.1.1\n", 2, "Unknown", ""},
    // A later line is still searched.
    {"Welcome!\n\nCaldera OpenLinux 3.1.1\n", 0, "Caldera", "3.1.1"},
};

TEST(Distro, RecognisedFromIssue) {
  for (const auto &c : ISSUE_CASES) {
    sbxtest::TempRoot root;
    if (c.issue != nullptr) root.write("host/etc/issue", c.issue);
    rt::Distribution d;
    SCOPED_TRACE(c.issue != nullptr ? c.issue : "(no /etc/issue)");
    EXPECT_EQ(rt::get_distribution(d), c.status);
    EXPECT_STREQ(d.name, c.name);
    EXPECT_STREQ(d.version, c.version);
    EXPECT_EQ(rt::is_distribution(d, c.name, c.version), c.status == 0 ? 1 : 0);
  }
}

TEST(Distro, DetectedOnce) {
  sbxtest::TempRoot root;
  root.write("host/etc/issue", "Red Hat Linux release 7.1 (Seawolf)\n");
  rt::Distribution d;
  EXPECT_EQ(rt::get_distribution(d), 0);
  root.write("host/etc/issue", "Caldera OpenLinux 3.1\n");
  EXPECT_EQ(rt::get_distribution(d), 0);
  EXPECT_EQ(rt::is_distribution(d, "RedHat", "7.1"), 1);
  EXPECT_EQ(rt::is_distribution(d, "Caldera", "3.1"), 0);
  EXPECT_EQ(rt::is_distribution(d, "RedHat", nullptr), 0);
  EXPECT_EQ(rt::is_distribution(d, nullptr, "7.1"), 0);
}

TEST(Distro, IsDistributionDetectsFirst) {
  sbxtest::TempRoot root;
  root.write("host/etc/issue", "Welcome to SuSE SLES-7 (i386)\n");
  rt::Distribution d;
  EXPECT_EQ(rt::is_distribution(d, "SuSE", "SLES-7"), 1);
  EXPECT_TRUE(d.detected);
  // Nothing recognised: no version, so no name matches, not even the default one.
  root.write("host/etc/issue", "plain\n");
  rt::Distribution unknown;
  EXPECT_EQ(rt::is_distribution(unknown, "Unknown", ""), 0);
}

}  // namespace
