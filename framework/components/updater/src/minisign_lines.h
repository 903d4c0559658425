// The line reading that minisign's key and signature files share.
#pragma once

#include <string_view>
#include <vector>

namespace fw::updater::detail {

inline constexpr std::string_view untrusted_prefix = "untrusted comment: ";

// Splits into lines; a final line feed ends the last line instead of opening an empty one.
// Carriage returns at the end of a line are dropped, as minisign itself trims them (files
// edited on Windows): a trusted comment never ends in one, so it reads back as it was signed.
inline std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace fw::updater::detail
