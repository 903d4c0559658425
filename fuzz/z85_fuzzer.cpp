// Z85. Any bytes: groups of four round-trip through encoding, other lengths are refused,
// and a text the decoder accepts is the encoding of what it decodes to.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "check.h"
#include "fw/support/z85.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::uint8_t> original(data, data + size);

  const auto encoded = fw::z85_encode(std::span<const std::uint8_t>(data, size));
  fuzz::check(encoded.has_value() == (size % 4 == 0), "Z85 encodes exactly the multiples of four bytes",
              input);
  if (encoded) {
    fuzz::check(encoded->size() == size / 4 * 5, "Z85 text has the wrong length", input);
    const auto back = fw::z85_decode(*encoded);
    fuzz::check(back && *back == original, "Z85 does not round-trip", input);
  }

  if (const auto decoded = fw::z85_decode(input)) {
    const auto again = fw::z85_encode(*decoded);
    fuzz::check(again && *again == input, "Z85 accepted a text that is not canonical", input);
  }
  return 0;
}
