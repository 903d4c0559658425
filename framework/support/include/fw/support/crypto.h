#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fw/support/result.h"

namespace fw {

using Sha256Digest = std::array<std::uint8_t, 32>;

[[nodiscard]] Sha256Digest sha256(std::span<const std::uint8_t> data) noexcept;
[[nodiscard]] Sha256Digest sha256(std::span<const std::byte> data) noexcept;
[[nodiscard]] Sha256Digest sha256(std::string_view data) noexcept;

// Lower-case hex of any byte string (e.g. a digest).
[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> data);

// Cryptographically secure random bytes (libsodium; initialised once, thread-safe).
[[nodiscard]] std::vector<std::uint8_t> random_bytes(std::size_t count);

// 16 bytes straight from the system entropy source (getentropy). The caller
// decides what a failure means.
[[nodiscard]] Result<std::array<std::uint8_t, 16>> entropy_bytes16() noexcept;

}  // namespace fw
