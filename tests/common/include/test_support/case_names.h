// Names of parameterised cases, so that ctest lists what a case is about instead of a dump
// of its bytes. GoogleTest accepts letters, digits and '_' only.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrion::test_support {

// `text` with every other character as '_'; "empty" for an empty text.
inline std::string case_name(std::string_view text) {
  if (text.empty()) return "empty";
  std::string name(text);
  for (char& c : name) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!kept) c = '_';
  }
  return name;
}

// For texts that differ only in characters a name cannot hold: "<index>_<text>".
inline std::string indexed_case_name(std::size_t index, std::string_view text) {
  return std::to_string(index) + "_" + case_name(text);
}

// The generator for cases whose parameter has a `name`.
struct NameOfCase {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return case_name(info.param.name);
  }
};

}  // namespace kestrion::test_support
