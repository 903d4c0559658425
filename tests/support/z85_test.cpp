/*
 * Tests for Z85 encoding, which turns each four bytes into five characters. They cover a fixed
 * reference vector both ways, the all-zero and all-one groups, and a sixteen-byte round trip
 * giving 20 characters. They also check that byte lengths not divisible by four are refused, and
 * that text with a wrong length, characters outside the alphabet or out-of-range groups is
 * refused.
 */
#include "fw/support/z85.h"

#include <gtest/gtest.h>

namespace {

const std::vector<std::uint8_t> hello_world = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};

TEST(Z85, EncodesTheReferenceVector) {
  auto text = fw::z85_encode(hello_world);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "HelloWorld");
}

TEST(Z85, DecodesTheReferenceVector) {
  auto bytes = fw::z85_decode("HelloWorld");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, hello_world);
}

TEST(Z85, ExtremeGroups) {
  const std::vector<std::uint8_t> zeros(4, 0x00), ones(4, 0xFF);
  EXPECT_EQ(fw::z85_encode(zeros).value(), "00000");
  EXPECT_EQ(fw::z85_encode(ones).value(), "%nSc0");
  EXPECT_EQ(fw::z85_decode("%nSc0").value(), ones);
}

TEST(Z85, RoundTripsSixteenBytes) {
  std::vector<std::uint8_t> key(16);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 37 + 11);
  auto text = fw::z85_encode(key);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 20u);
  EXPECT_EQ(fw::z85_decode(*text).value(), key);
}

TEST(Z85, EncodeRefusesLengthsNotMultipleOfFour) {
  for (std::size_t n : {1u, 2u, 3u, 5u, 15u}) {
    const std::vector<std::uint8_t> bytes(n, 1);
    EXPECT_FALSE(fw::z85_encode(bytes).has_value()) << n;
  }
  EXPECT_EQ(fw::z85_encode({}).value(), "");
}

TEST(Z85, DecodeRefusesBadText) {
  // "%nSc1" is one step past "%nSc0", the encoding of four 0xFF bytes, so its group value does not
  // fit in four bytes.
  for (const char* text : {"Hell", "HelloWorl", "Hello World", "\"ello", "%nSc1", "#####"}) {
    EXPECT_FALSE(fw::z85_decode(text).has_value()) << text;
  }
}

}  // namespace
