/*
 * Compresses text with the Brotli library's one-shot encoder and checks that fw::brotli_decompress
 * restores it. Decompression must also reject truncated, corrupt or trailing data and honour an
 * optional output limit. One input exceeds 64 KiB, so the decoder must keep producing output
 * beyond that size.
 */
#include "fw/support/brotli.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
  // The buffer is sized from BrotliEncoderMaxCompressedSize plus slack. size is in-out: on return
  // it holds the real compressed length, which trims the vector.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  const bool ok =
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                            reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

std::string sample_page() {
  std::string page = "<!doctype html><html><body>";
  // Each line carries its number and non-ASCII text, so 5000 lines push the page past 64 KiB.
  for (int i = 0; i < 5000; ++i) page += "<p>ligne " + std::to_string(i) + " — été</p>\n";
  return page + "</body></html>";
}

TEST(Brotli, RoundTripsTextLargerThanOneChunk) {
  const std::string page = sample_page();
  ASSERT_GT(page.size(), 64u * 1024);
  auto out = fw::brotli_decompress(compress(page));
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(*out, page);
}

TEST(Brotli, RoundTripsEmptyInput) {
  auto out = fw::brotli_decompress(compress(""));
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(*out, "");
}

TEST(Brotli, TruncatedStreamIsAnError) {
  auto data = compress(sample_page());
  // Keeping 0, 1, half and all but one byte covers an empty input, a stream cut in its header, one
  // cut mid-way and one cut just before its last byte.
  for (std::size_t keep : {std::size_t{0}, std::size_t{1}, data.size() / 2, data.size() - 1}) {
    std::vector<std::uint8_t> part(data.begin(), data.begin() + static_cast<long>(keep));
    EXPECT_FALSE(fw::brotli_decompress(part).has_value()) << keep;
  }
}

TEST(Brotli, CorruptStreamIsAnError) {
  const std::vector<std::uint8_t> garbage = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x12, 0x34};
  EXPECT_FALSE(fw::brotli_decompress(garbage).has_value());
  auto data = compress("hello hello hello hello");
  data.push_back(0x42);  // trailing byte after the end of the stream
  EXPECT_FALSE(fw::brotli_decompress(data).has_value());
}

TEST(Brotli, OutputLimitIsEnforced) {
  const std::string big(1 << 20, 'a');
  const auto data = compress(big);
  // The limit is inclusive: 1048576 output bytes pass with a limit of exactly that size and fail
  // with one less.
  EXPECT_FALSE(fw::brotli_decompress(data, big.size() - 1).has_value());
  EXPECT_EQ(fw::brotli_decompress(data, big.size()).value(), big);
}

}  // namespace
