// Base64 (padded, strict) and base64url (padded or not). Any bytes:
//  - encoding then decoding gives the bytes back, in both alphabets;
//  - a text the strict decoder accepts is the one canonical encoding of what it decodes to;
//  - base64url accepts exactly its unpadded canonical form and that form correctly padded.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "fw/support/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::span<const std::uint8_t> bytes(data, size);
  const std::vector<std::uint8_t> original(data, data + size);

  const std::string standard = fw::base64_encode(bytes);
  fuzz::check(fw::base64_encode(input) == standard, "the byte and text encoders differ", input);
  const auto back = fw::base64_decode(standard);
  fuzz::check(back && *back == original, "base64 does not round-trip", input);
  const auto as_text = fw::base64_decode_to_string(standard);
  fuzz::check(as_text && *as_text == input, "base64 to text does not round-trip", input);

  const std::string url = fw::base64url_encode(bytes);
  fuzz::check(url.find('=') == std::string::npos, "base64url output is padded", input);
  const auto url_back = fw::base64url_decode(url);
  fuzz::check(url_back && *url_back == original, "base64url does not round-trip", input);

  if (const auto decoded = fw::base64_decode(input)) {
    fuzz::check(fw::base64_encode(*decoded) == input, "base64 accepted a text that is not canonical", input);
  }
  if (const auto decoded = fw::base64url_decode(input)) {
    std::string canonical = fw::base64url_encode(*decoded);
    std::string padded = canonical;
    while (padded.size() % 4 != 0) padded.push_back('=');
    fuzz::check(input == canonical || input == padded, "base64url accepted a text that is not canonical",
                input);
  }
  return 0;
}
