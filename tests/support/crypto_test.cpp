/*
 * Checks fw::sha256 against known digests and across its char, uint8_t and std::byte overloads. It
 * then checks that fw::random_bytes and fw::entropy_bytes16 give differing output, including from
 * concurrent threads. It also checks that 16 entropy bytes encode to a 20-character Z85 key.
 */
#include "fw/support/crypto.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "fw/support/z85.h"

namespace {

TEST(Sha256, MatchesKnownVectors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& [input, hex] : cases) EXPECT_EQ(fw::to_hex(fw::sha256(input)), hex) << input;
}

TEST(Sha256, ByteAndCharOverloadsAgree) {
  const std::string text = "kestrion";
  const std::vector<std::uint8_t> u8(text.begin(), text.end());
  std::vector<std::byte> bytes;
  for (char c : text) bytes.push_back(static_cast<std::byte>(c));
  // The same bytes through each overload must hash alike, so no overload may reinterpret its
  // input.
  EXPECT_EQ(fw::sha256(u8), fw::sha256(text));
  EXPECT_EQ(fw::sha256(std::span<const std::byte>(bytes)), fw::sha256(text));
}

TEST(RandomBytes, GivesTheAskedLengthAndDiffersBetweenCalls) {
  EXPECT_TRUE(fw::random_bytes(0).empty());
  const auto a = fw::random_bytes(32);
  const auto b = fw::random_bytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);  // 2^-256 chance of a false failure
}

TEST(RandomBytes, SafeFromManyThreadsAtOnce) {
  std::vector<std::vector<std::uint8_t>> results(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot in results, so no lock is needed; the set then counts
  // distinct outputs, which must number 8.
  for (auto& r : results) threads.emplace_back([&r] { r = fw::random_bytes(16); });
  for (auto& t : threads) t.join();
  std::set<std::vector<std::uint8_t>> distinct(results.begin(), results.end());
  EXPECT_EQ(distinct.size(), results.size());
}

TEST(EntropyBytes, InvokeKeyIsTwentyZ85Characters) {
  auto a = fw::entropy_bytes16();
  auto b = fw::entropy_bytes16();
  ASSERT_TRUE(a) << a.error().message;
  ASSERT_TRUE(b);
  EXPECT_NE(*a, *b);
  auto key = fw::z85_encode(*a);
  ASSERT_TRUE(key);
  // Z85 maps each 4 bytes to 5 characters, so 16 bytes become 4 groups and 20 characters.
  EXPECT_EQ(key->size(), 20u);
}

}  // namespace
