// SHA-256 and Base64 (standard alphabet) for the generators.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrion::codegen {

std::string base64_encode(std::string_view bytes);
// Standard alphabet with padding; nothing for anything else (also trailing characters).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// The policy source "'sha256-<Base64 of the digest>'" of `text`.
std::string csp_sha256_source(std::string_view text);

}  // namespace kestrion::codegen
