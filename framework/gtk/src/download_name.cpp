#include "download_name.h"

#include <system_error>

namespace fw::gtk {

std::string safe_file_name(std::string_view suggested) {
  auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  name.reserve(suggested.size());
  for (char c : suggested) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    name.push_back(c);
  }
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::optional<std::filesystem::path> unique_destination(const std::filesystem::path& dir,
                                                        std::string_view name) {
  std::error_code ec;
  std::filesystem::path first = dir / std::string(name);
  if (!std::filesystem::exists(first, ec) && !ec) return first;
  std::filesystem::path base(std::string{name});
  std::string stem = base.stem().string();
  std::string ext = base.extension().string();
  constexpr int MAX_TRIES = 1000;
  for (int n = 1; n <= MAX_TRIES; ++n) {
    std::filesystem::path candidate = dir / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!std::filesystem::exists(candidate, ec) && !ec) return candidate;
  }
  return std::nullopt;
}

}  // namespace fw::gtk
