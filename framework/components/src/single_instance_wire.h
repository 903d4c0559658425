// Constants of the hand-over exchange shared by the client and the server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fw::single_instance {
// Printable ASCII without blanks, at most MAX_ACTIVATION_TOKEN_BYTES bytes.
bool usable_activation_token(std::string_view token);
}  // namespace fw::single_instance

namespace fw::single_instance::wire {

inline constexpr std::size_t HEADER_BYTES = 4;
inline constexpr std::string_view ACK = "ok";

inline std::uint32_t read_length(const char* header) noexcept {
  const auto* b = reinterpret_cast<const unsigned char*>(header);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}

}  // namespace fw::single_instance::wire
