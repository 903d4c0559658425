// Test parameters print as their (tamed) input, so ctest lists readable names.
#pragma once

#include <ostream>
#include <string_view>

namespace url_test {

inline void print_input(std::string_view s, std::ostream* os) {
  for (char c : s) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == ':' || c == '/' || c == '.' || c == '-' || c == '?' || c == '=' || c == '&';
    *os << (plain ? c : '_');
  }
}

}  // namespace url_test
