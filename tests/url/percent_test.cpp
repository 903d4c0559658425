#include <gtest/gtest.h>

#include "test_names.h"
#include "weburl/url.h"

namespace {

using weburl::EncodeSet;
using weburl::percent_decode;
using weburl::percent_encode;

TEST(PercentDecode, ValidEscapesOnly) {
  EXPECT_EQ(percent_decode("%41%62c"), "Abc");
  EXPECT_EQ(percent_decode("%zz%4%"), "%zz%4%");
  EXPECT_EQ(percent_decode("%%41"), "%A");
  EXPECT_EQ(percent_decode("%E2%80%a0"), "\xE2\x80\xA0");
  EXPECT_EQ(percent_decode("%00%FF"), std::string("\0\xFF", 2));
  EXPECT_EQ(percent_decode("a+b"), "a+b");  // '+' is only a space in form data
}

struct EncodeCase {
  EncodeSet set;
  const char* input;
  const char* output;
};
void PrintTo(const EncodeCase& c, std::ostream* os) {
  *os << static_cast<int>(c.set) << "_";
  url_test::print_input(c.input, os);
}

class PercentEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncode, EachSetAddsItsCharacters) {
  EXPECT_EQ(percent_encode(GetParam().input, GetParam().set), GetParam().output);
}

// Each row shows a character that the set encodes and its smaller neighbour leaves alone.
INSTANTIATE_TEST_SUITE_P(
    Sets, PercentEncode,
    ::testing::Values(EncodeCase{EncodeSet::C0Control, "\x01 \x7F~\xC3\xA9", "%01 %7F~%C3%A9"},
                      EncodeCase{EncodeSet::Fragment, " \"<>`#'", "%20%22%3C%3E%60#'"},
                      EncodeCase{EncodeSet::Query, " \"#<>'`", "%20%22%23%3C%3E'`"},
                      EncodeCase{EncodeSet::SpecialQuery, "#'?", "%23%27?"},
                      EncodeCase{EncodeSet::Path, "?^`{}/", "%3F%5E%60%7B%7D/"},
                      EncodeCase{EncodeSet::Userinfo, "/:;=@[\\]|&", "%2F%3A%3B%3D%40%5B%5C%5D%7C&"},
                      EncodeCase{EncodeSet::Component, "$%&+,!", "%24%25%26%2B%2C!"},
                      EncodeCase{EncodeSet::FormUrlencoded, "!'()~*-._ ", "%21%27%28%29%7E*-._%20"}));

}  // namespace
