/*
 * Serves the embedded navigation script, either as a view over its compiled-in bytes or as a copy
 * with the platform placeholder substituted.
 */
#include "navigation/script.h"

#include <span>

namespace kestrion::embedded {
extern const std::span<const unsigned char> navigation_js;
}

namespace kestrion::navigation {

std::string_view navigation_script() noexcept {
  const auto bytes = embedded::navigation_js;
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string navigation_script_for(std::string_view platform) {
  constexpr std::string_view placeholder = "__KESTRION_PLATFORM__";
  const std::string_view source = navigation_script();
  std::string out;
  out.reserve(source.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t found = source.find(placeholder, pos);
    if (found == std::string_view::npos) break;
    out.append(source.substr(pos, found - pos));
    out.append(platform);
    // Resuming after the placeholder keeps inserted text out of the scan, so a platform value that
    // contains the placeholder is not replaced again.
    pos = found + placeholder.size();
  }
  out.append(source.substr(pos));
  return out;
}

}  // namespace kestrion::navigation
