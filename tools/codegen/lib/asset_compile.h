// The asset compiler: local pages, build values written in, Brotli-compressed, with the
// policy hash of their inline script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expected.h"

namespace kestrion::codegen {

using Replacements = std::vector<std::pair<std::string, std::string>>;  // placeholder, value

struct CompiledAsset {
  std::string key;  // "/index.html"
  std::string mime_type;
  std::size_t plain_size = 0;
  std::vector<std::uint8_t> brotli;
  std::vector<std::string> script_hashes;
};

// The exact text between the page's one "<script>" and "</script>"; nothing when the page
// has no script; an error for a second script or a script tag with attributes.
Expected<std::optional<std::string>> inline_script_text(std::string_view page, const std::string& file);

// The policy source "'sha256-<Base64 of the digest>'" of `text`.
std::string csp_sha256_source(std::string_view text);

std::string replace_all(std::string text, const Replacements& replacements);

Expected<std::vector<std::uint8_t>> brotli_compress(std::string_view bytes);

Expected<CompiledAsset> compile_page(const std::string& key, const std::string& file,
                                     const Replacements& replacements);

std::string emit_assets_source(const std::vector<CompiledAsset>& assets);

}  // namespace kestrion::codegen
