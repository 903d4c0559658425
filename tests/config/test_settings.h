// Expectations derived from the build settings, so the tests hold for every preset.
#pragma once

#include <string>
#include <string_view>

#include "build_settings_for_tests.h"

namespace kestrion::config::testing {

namespace s = kestrion::settings;

inline std::string sub(std::string_view scheme, std::string_view domain) {
  return std::string(scheme) + "://*." + std::string(domain);
}
inline std::string host(std::string_view host_name) {
  return "https://" + std::string(host_name);
}

// The hosted application's host and port as the build gives them ("https://" removed).
inline std::string target_authority() {
  return std::string(s::TARGET_URL.substr(std::string_view("https://").size()));
}

}  // namespace kestrion::config::testing
