/*
 * Checks how wa::IniFile splits ini text into sections, keys and values, both by stepping through
 * a section with FirstKey and NextKey and by direct lookup with GetValue. The tests write small
 * files into a temporary root and put several questions to one IniFile object, so each search must
 * find its section again wherever the one before stopped.
 */
#include "webagent/IniFile.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixtures.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

Keys keys_of(wa::IniFile &ini, const std::string &section) {
  Keys keys;
  wa::IniPair p;
  for (bool more = ini.FirstKey(section, p); more; more = ini.NextKey(p)) {
    keys.emplace_back(p.key, p.value);
  }
  // The end of a section must clear the pair, also when the section gave no key, so a caller
  // cannot take the last pair for a new one.
  EXPECT_EQ(p.key, "");
  EXPECT_EQ(p.value, "");
  return keys;
}

TEST(IniFile, SectionsKeysAndValues) {
  sbxtest::TempRoot root;
  root.write("a.ini",
             "; heading\r\n"
             "[AgentConfiguration]\r\n"
             "Name=Disk Agent \r\n"
             "HelpContents=help\\contents.tpl\r\n"
             "\r\n"
             "==\r\n"
             "NoValue\r\n"
             "Empty=\r\n"
             "a==b=c\r\n"
             "=lead\r\n"
             "[groups]\n"
             "Storage\n"
             "  spaced key = spaced value\n"
             "x = [bracket]\n"
             "after=1\n");
  wa::IniFile ini(root.root() + "/a.ini");
  ASSERT_TRUE(ini.IsOpen());
  // Blanks around names and values are kept, as in "Disk Agent ". A run of '=' counts as one
  // separator and the value ends at the next one, so "a==b=c" gives a and b; a leading '=' is
  // skipped, so "=lead" is a key without a value, and "==" gives no key at all.
  EXPECT_EQ(keys_of(ini, "agentconfiguration"), (Keys{{"Name", "Disk Agent "},
                                                      {"HelpContents", "help\\contents.tpl"},
                                                      {"NoValue", ""},
                                                      {"Empty", ""},
                                                      {"a", "b"},
                                                      {"lead", ""}}));
  // A '[' anywhere ends the section.
  EXPECT_EQ(keys_of(ini, "GROUPS"), (Keys{{"Storage", ""}, {"  spaced key ", " spaced value"}}));

  // Section and key names match in any case. An absent key gives the same empty string as a key
  // without a value, so GetValue alone cannot tell them apart.
  struct Case {
    const char *section, *key, *value;
  } cases[] = {
      {"AgentConfiguration", "name", "Disk Agent "},
      {"AGENTCONFIGURATION", "HELPCONTENTS", "help\\contents.tpl"},
      {"AgentConfiguration", "Missing", ""},
      {"AgentConfiguration", "Storage", ""},  // another section's key
      {"Groups", "Storage", ""},
      {"Nowhere", "Name", ""},
      {"Groups", "after", ""},  // behind the '[' line
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ini.GetValue(c.section, c.key), c.value) << c.section << "/" << c.key;
  }
}

TEST(IniFile, MissingFileAndLongLines) {
  // A file that cannot be opened behaves like an empty one: lookups find nothing and no error is
  // raised.
  wa::IniFile none("/nonexistent/x.ini");
  EXPECT_FALSE(none.IsOpen());
  EXPECT_EQ(none.GetValue("A", "b"), "");
  wa::IniPair p;
  EXPECT_FALSE(none.FirstKey("A", p));

  sbxtest::TempRoot root;
  // The k2 line has 3 + 2044 = 2047 characters and is still read; the k3 line has 2048, one too
  // many.
  root.write("long.ini", "[S]\nk1=v1\nk2=" + std::string(2044, 'v') +
                             "\nk3=" + std::string(2045, 'v') + "\nk4=v4\n");
  wa::IniFile ini(root.root() + "/long.ini");
  Keys keys = keys_of(ini, "S");
  ASSERT_EQ(keys.size(), 2u);  // the 2048-character line ends the reading
  EXPECT_EQ(keys[1].second.size(), 2044u);
  // k4 is a short line, but it stands behind the long one, so a lookup does not reach it either.
  EXPECT_EQ(ini.GetValue("S", "k4"), "");
  EXPECT_EQ(ini.GetValue("S", "k1"), "v1");  // the file can be read again from its start
}

}  // namespace
