// What every fuzz target does when an invariant breaks: say which, and abort so that
// libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "fuzz invariant broken: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

inline void check(bool holds, const char* what, std::string_view input) {
  if (!holds) fail(what, input);
}

}  // namespace fuzz
