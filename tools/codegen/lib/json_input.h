// Reading the JSON inputs of the generators. Every problem comes back as "<file>: <problem>".
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "expected.h"

namespace kestrion::codegen {

// Object keys keep the order of the file: the policy's directives are written in that order.
using Json = nlohmann::ordered_json;  // fw::OrderedJson

// Build settings handed over as -DNAME=VALUE.
using Defines = std::map<std::string, std::string, std::less<>>;

// Parses `text` (named `file` in messages). Duplicate keys in an object are an error:
// the JSON library would silently keep only one of them.
Expected<Json> parse_json(std::string_view text, const std::string& file);
Expected<Json> load_json(const std::string& file);
Expected<std::string> read_file(const std::string& file);

// Replaces "${NAME}" and "${NAME|reverse-labels}" in every string value of `doc`.
// An unknown or empty setting, an unknown filter or an unclosed "${" is an error.
Expected<void> substitute_placeholders(Json& doc, const Defines& defines, const std::string& file);
Expected<std::string> substitute_in(std::string_view text, const Defines& defines);

// "a.b.c" -> "c.b.a"
std::string reverse_labels(std::string_view domain);

}  // namespace kestrion::codegen
