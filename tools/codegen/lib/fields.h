// Typed access to the members of a JSON input, with messages that say where the problem is:
// "<file>: <path>: <problem>".
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expected.h"
#include "json_input.h"

namespace kestrion::codegen {

class Where {
 public:
  Where(std::string file, std::string path = {}) : file_(std::move(file)), path_(std::move(path)) {}
  Where key(std::string_view name) const {
    return {file_, path_.empty() ? std::string(name) : path_ + "." + std::string(name)};
  }
  Where index(std::size_t i) const { return {file_, path_ + "[" + std::to_string(i) + "]"}; }
  std::string problem(std::string_view what) const {
    return file_ + ": " + (path_.empty() ? std::string{} : path_ + ": ") + std::string(what);
  }
  std::unexpected<std::string> error(std::string_view what) const { return fail(problem(what)); }
  const std::string& file() const noexcept { return file_; }

 private:
  std::string file_;
  std::string path_;
};

// The node must be an object holding no key outside `allowed`.
Expected<void> expect_object(const Json& node, const Where& where,
                             std::initializer_list<std::string_view> allowed);

const Json* member(const Json& object, std::string_view key);

Expected<std::string> get_string(const Json& object, std::string_view key, const Where& where);
Expected<std::optional<std::string>> get_optional_string(const Json& object, std::string_view key,
                                                         const Where& where);
Expected<bool> get_bool(const Json& object, std::string_view key, const Where& where, bool fallback);
// A list of strings; `non_empty` also refuses an empty list and empty strings.
Expected<std::vector<std::string>> get_strings(const Json& object, std::string_view key, const Where& where,
                                               bool required, bool non_empty);

}  // namespace kestrion::codegen
