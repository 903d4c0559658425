#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fw/support/result.h"

namespace fw {

using Json = nlohmann::json;
// Object keys in the order of the text.
using OrderedJson = nlohmann::ordered_json;

// Parses one JSON text. Rejects trailing data, comments and objects with a
// repeated key. Never throws.
[[nodiscard]] Result<Json> parse_json_strict(std::string_view text);
[[nodiscard]] Result<OrderedJson> parse_ordered_json_strict(std::string_view text);

// Compact JSON text: no whitespace, non-ASCII kept as UTF-8, control characters
// escaped (\b \t \n \f \r by letter, others as \u00xx). Invalid UTF-8 in strings
// is replaced by U+FFFD instead of throwing.
[[nodiscard]] std::string to_compact_json(const Json& value);

// One JSON string literal, quotes included, with the escaping of to_compact_json.
[[nodiscard]] std::string json_string(std::string_view text);

}  // namespace fw
