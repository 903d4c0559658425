/*
 * Implements RFC 3492 Punycode for a single label. Encoding writes the ASCII code points, a
 * delimiter, then base-36 variable-length deltas for the other code points in ascending order.
 * Decoding reverses this, inserting each decoded code point at its computed position. Both
 * directions share the bias adaptation and digit threshold, and check every addition and
 * multiplication against 32-bit overflow instead of letting it wrap.
 */
#include "punycode.h"

#include <cstdint>
#include <limits>

namespace weburl::detail {

namespace {

constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint32_t kInitialBias = 72, kInitialN = 128;
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// Recomputes the bias after each code point: the first delta is damped by 700 and later ones
// halved, then scaled up by the point count. For example, a first delta of 700 with one point
// gives 1+1=2, skips the loop, and returns 36*2/40 = 1.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
  delta = first_time ? delta / kDamp : delta / 2;
  delta += delta / num_points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

char encode_digit(std::uint32_t d) {
  // Digits 0-25 map to 'a'-'z' and 26-35 to '0'-'9'; decode_digit inverts this and also accepts
  // uppercase letters.
  return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

int decode_digit(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '0' && c <= '9') return c - '0' + 26;
  return -1;
}

// Clamps k - bias to [1, 26]; with the initial bias 72, k=36 and k=72 give 1, and k=108 gives 26.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return kTMin;
  if (k >= bias + kTMax) return kTMax;
  return k - bias;
}

}  // namespace

bool punycode_encode(const std::vector<char32_t>& input, std::string& out) {
  // Keeps the length, and thus handled + 1, inside uint32.
  if (input.size() >= kMax) return false;
  const auto len = static_cast<std::uint32_t>(input.size());
  std::uint32_t basic = 0;
  for (char32_t c : input) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++basic;
    }
  }
  // The delimiter is written only after at least one basic code point, so an all-non-ASCII label
  // starts directly with digits.
  if (basic > 0) out.push_back('-');
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias, handled = basic;
  while (handled < len) {
    // m becomes the smallest code point at or above n, which is the next one to handle.
    std::uint32_t m = kMax;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    // Checked before multiplying, so delta + (m - n) * (handled + 1) cannot exceed uint32.
    if (m - n > (kMax - delta) / (handled + 1)) return false;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n) {
        if (delta == kMax) return false;
        ++delta;
      }
      if (c == n) {
        std::uint32_t q = delta;
        // Writes q as a variable-length integer: a digit below threshold t ends the number, while
        // a digit at or above t means more digits follow.
        for (std::uint32_t k = kBase;; k += kBase) {
          const std::uint32_t t = threshold(k, bias);
          if (q < t) break;
          out.push_back(encode_digit(t + (q - t) % (kBase - t)));
          q = (q - t) / (kBase - t);
        }
        out.push_back(encode_digit(q));
        // handled == basic marks the first non-basic code point, which gets the heavier damping in
        // adapt.
        bias = adapt(delta, handled + 1, handled == basic);
        delta = 0;
        ++handled;
      }
    }
    ++delta;
    ++n;
  }
  return true;
}

std::optional<std::vector<char32_t>> punycode_decode(std::string_view input) {
  std::vector<char32_t> out;
  // The last '-' is the delimiter, so the basic part may itself contain '-'.
  const std::size_t delim = input.rfind('-');
  std::size_t pos = 0;
  if (delim != std::string_view::npos) {
    for (std::size_t i = 0; i < delim; ++i) {
      const auto c = static_cast<unsigned char>(input[i]);
      if (c >= 0x80) return std::nullopt;
      out.push_back(c);
    }
    // A delimiter in first place leaves no basic code points: it is then read as a digit
    // (and fails), the way the RFC's decoder does.
    pos = delim > 0 ? delim + 1 : 0;
  }
  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  while (pos < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (pos >= input.size()) return std::nullopt;
      const int digit = decode_digit(input[pos++]);
      if (digit < 0) return std::nullopt;
      const auto d = static_cast<std::uint32_t>(digit);
      // Rejects the digit if i + d * w would exceed uint32.
      if (d > (kMax - i) / w) return std::nullopt;
      i += d * w;
      const std::uint32_t t = threshold(k, bias);
      if (d < t) break;
      if (w > kMax / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    // count is the output length after this insertion, so i splits into the code point increment
    // (i / count) and the insert position (i % count).
    const auto count = static_cast<std::uint32_t>(out.size() + 1);
    bias = adapt(i - old_i, count, old_i == 0);
    if (i / count > kMax - n) return std::nullopt;
    n += i / count;
    i %= count;
    // Surrogates and values above U+10FFFF are rejected before insertion.
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

}  // namespace weburl::detail
