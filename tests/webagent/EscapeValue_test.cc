#include "webagent/EscapeValue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using wa::EscapeValue;

TEST(EscapeValue, ControlBytesSpecialCharactersAndShiftJisPairs) {
  struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain text 0-9 & ;", "plain text 0-9 & ;"},
      // Control bytes and bytes above 0x7E: three zero-padded digits, no semicolon.
      {std::string("\t\n\r\x01", 4), "&#009&#010&#013&#001"},
      {std::string("\0a", 2), "&#000a"},
      {"\x7F", "&#127"},
      {"\xA0\xDF\xFD\xFF\x80", "&#160&#223&#253&#255&#128"},  // not lead bytes
      // The five special characters.
      {"<\"'>\\", "&#060&#034&#039&#062&#092"},
      {"a\\\"b", "a&#092&#034b"},
      // A tab, a double quote and a lead byte with nothing behind it: the lead byte is dropped.
      {"\t\"\xE9", "&#009&#034"},
      // A lead byte and a trail byte of 0x80 or above are copied as they are.
      {"\x82\xA0", "\x82\xA0"},
      {"\x81\x80x", "\x81\x80x"},
      {"\xFC\xFC\x41", "\xFC\xFC\x41"},  // a lead byte as trail byte is still a trail byte
      // A trail byte below 0x40: the lead byte goes, the byte is escaped as usual.
      {"\x82<", "&#060"},
      {"\x9F\x1F", "&#031"},
      // A trail byte from 0x40 to 0x7F keeps its lead byte and is escaped as usual, so a
      // backslash cannot end the JavaScript string.
      {"\x82\x5C\"", "\x82&#092&#034"},
      {"\x95\\", "\x95&#092"},
      {"\x83\x40", "\x83@"},
      {"\x83\x7F", "\x83&#127"},
      {"\xE0\x7E", "\xE0~"},
      // After such a pair the next byte starts afresh (here a lead byte of a real pair).
      {"\x82\x41\x82\xA0", "\x82\x41\x82\xA0"},
      {"\x82\x41\x82", "\x82\x41"},
  };
  for (const auto &c : cases) {
    std::string label;
    for (unsigned char b : c.in) label += std::to_string(b) + " ";
    EXPECT_EQ(EscapeValue(c.in), c.out) << label;
  }
}

}  // namespace
