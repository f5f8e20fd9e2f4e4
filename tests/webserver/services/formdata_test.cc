// Form data: split raw, decoded once.
#include "webserver/services/formdata.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace wssvc;

TEST(FormData, SplitRawThenDecodeOnce) {
  // The length is an upper limit: the text has 46 characters and Raw ends at its terminator. The
  // line end closes the items but not Raw, and the empty piece between "&&" adds no item.
  FormData f = parse_form_data("a=%2526&b=x%3Dy=z&c&d=1+2%2B3&&A=last\r\nafter=1", 64);
  ASSERT_EQ(f.Items.size(), 5u);
  EXPECT_EQ(f.Items[0], (std::pair<std::string, std::string>{"a", "%26"}));  // not "&"
  // The first '=' separates name and value; later ones, escaped or not, belong to the value.
  EXPECT_EQ(f.Items[1], (std::pair<std::string, std::string>{"b", "x=y=z"}));
  EXPECT_EQ(f.Items[2], (std::pair<std::string, std::string>{"c", ""}));
  EXPECT_EQ(f.Items[3], (std::pair<std::string, std::string>{"d", "1 2+3"}));
  ASSERT_NE(LookupParameter(f, "A"), nullptr);
  EXPECT_EQ(*LookupParameter(f, "a"), "last");  // the last item of that name wins
  EXPECT_EQ(LookupParameter(f, "after"), nullptr);
  EXPECT_EQ(LookupParameter(f, "x"), nullptr);
  EXPECT_EQ(f.Raw, "a=%2526&b=x%3Dy=z&c&d=1+2%2B3&&A=last\r\nafter=1");
  // With "+" a literal plus becomes a space while %2B still gives a plus.
  EXPECT_EQ(ParseMethodData(f, "+"), "a=%26&b=x=y=z&c&d=1 2+3&&A=last\r\nafter=1");
  EXPECT_EQ(ParseMethodData(f, ""), "a=%26&b=x=y=z&c&d=1+2+3&&A=last\r\nafter=1");
}

TEST(FormData, UrlDecodeKeepsBrokenEscapes) {
  struct Case {
    const char *in, *plus, *out;
  } cases[] = {{"%41%4a%4B", "", "AJK"}, {"100%", "", "100%"}, {"%G1%4", "", "%G1%4"},
               {"a+b", "+", "a b"},      {"a+b", "", "a+b"},   {"%", "+", "%"}};
  for (const Case &c : cases) {
    // Decoding works on a writable copy, as the literals must not be changed.
    std::string s = c.in;
    EXPECT_STREQ(UrlDecode(s.data(), c.plus), c.out) << c.in;
  }
}

}  // namespace
