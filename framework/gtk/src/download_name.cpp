/*
 * Makes a suggested download name fit for saving. safe_file_name keeps only the last path
 * component, drops control characters and renames launchers. unique_destination then finds a free
 * path in a directory by numbering.
 */
#include "download_name.h"

#include <system_error>

namespace fw::gtk {
namespace {

// Only text is folded to lowercase, so suffix must already be lowercase ASCII.
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  auto slash = suggested.find_last_of("/\\");
  // Both separators cut, so a\b/c.txt gives c.txt.
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  name.reserve(suggested.size());
  for (char c : suggested) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    name.push_back(c);
  }
  // An empty result, "." and ".." would name no file or a directory, so they fall back to
  // "download".
  if (name.empty() || name == "." || name == "..") return "download";
  // A saved launcher would run a program once a file manager opens it.
  if (ends_with_ascii_ci(name, ".desktop")) name += ".download";
  return name;
}

std::optional<std::filesystem::path> unique_destination(const std::filesystem::path& dir,
                                                        std::string_view name) {
  std::error_code ec;
  std::filesystem::path first = dir / std::string(name);
  // An error while checking counts as taken, so the search moves on to numbered names.
  if (!std::filesystem::exists(first, ec) && !ec) return first;
  std::filesystem::path base(std::string{name});
  std::string stem = base.stem().string();
  std::string ext = base.extension().string();
  constexpr int MAX_TRIES = 1000;
  for (int n = 1; n <= MAX_TRIES; ++n) {
    // report.pdf becomes report (1).pdf, report (2).pdf and so on. After 1000 taken names the
    // result is nullopt.
    std::filesystem::path candidate = dir / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!std::filesystem::exists(candidate, ec) && !ec) return candidate;
  }
  return std::nullopt;
}

}  // namespace fw::gtk
