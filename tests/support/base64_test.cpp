/*
 * Runs the standard and URL-safe Base64 codecs against fixed vectors, malformed inputs and a round
 * trip of all 256 byte values. Standard text must carry '=' padding to a multiple of four. The URL
 * form drops padding on encode, though its decoder also accepts correctly padded text. Both
 * decoders report bad input as a result without a value rather than throwing.
 */
#include "fw/support/base64.h"

#include <gtest/gtest.h>

namespace {

// One input with its expected standard and URL-safe encodings.
struct Vector {
  std::string plain;
  std::string standard;
  std::string url;
};

// RFC 4648 section 10, plus bytes that differ between the two alphabets.
const std::vector<Vector> vectors = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {"\xfb\xff\xbf", "+/+/", "-_-_"},
    {std::string("\x00\x00", 2), "AAA=", "AAA"},
};

TEST(Base64, EncodesAndDecodesRfcVectors) {
  for (const auto& v : vectors) {
    EXPECT_EQ(fw::base64_encode(v.plain), v.standard);
    EXPECT_EQ(fw::base64url_encode(v.plain), v.url);
    auto standard = fw::base64_decode_to_string(v.standard);
    ASSERT_TRUE(standard) << v.standard;
    EXPECT_EQ(*standard, v.plain);
    auto url = fw::base64url_decode(v.url);
    ASSERT_TRUE(url) << v.url;
    // base64url_decode yields bytes, so they are copied into a string to compare with the plain
    // text.
    EXPECT_EQ(std::string(url->begin(), url->end()), v.plain);
  }
}

TEST(Base64, UrlDecodeAcceptsCorrectPadding) {
  auto bytes = fw::base64url_decode("Zm9vYg==");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "foob");
}

TEST(Base64, RejectsMalformedStandardText) {
  for (const char* text :
       {"Zg", "Zg=", "Zm9", "Z===", "====", "Zg==Zg==", "Zm9v\n", "Zm 9v", "-_-_", "Zh==", "Zm9=", "Z"}) {
    EXPECT_FALSE(fw::base64_decode(text).has_value()) << '"' << text << '"';
  }
}

TEST(Base64, RejectsMalformedUrlText) {
  for (const char* text : {"Z", "Zg=", "+/+/", "Zh", "Zm9vY", "Zm9v=",
                           "Zg=="
                           "x"}) {
    EXPECT_FALSE(fw::base64url_decode(text).has_value()) << '"' << text << '"';
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(fw::base64_decode(fw::base64_encode(all)).value(), all);
  EXPECT_EQ(fw::base64url_decode(fw::base64url_encode(all)).value(), all);
}

TEST(Base64, Sha256SizedInputGivesFortyThreeUrlCharacters) {
  const std::vector<std::uint8_t> bytes(32, 0xAB);
  // 32 bytes give 10 full three-byte groups (40 characters) plus 2 leftover bytes (3 characters),
  // so 43 unpadded and 44 with one '='.
  EXPECT_EQ(fw::base64url_encode(bytes).size(), 43u);
  EXPECT_EQ(fw::base64_encode(bytes).size(), 44u);
}

}  // namespace
