/*
 * Reads this process's argv from procfs and its working directory from getcwd.
 */
#include "process_args.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "fw/support/atomic_file.h"

namespace fw::component_support {

Result<std::vector<std::string>> process_arguments() {
  // A read failure is passed on unchanged; no partial list is returned.
  auto text = read_file("/proc/self/cmdline");
  if (!text) return std::unexpected(text.error());
  return split_nul_separated(*text);
}

// Example: "a\0\0b\0" gives "a", "", "b". Without the final NUL, "a\0b" still gives "a" and "b".
// Empty text gives no elements.
std::vector<std::string> split_nul_separated(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    const auto end = text.find('\0');
    if (end == std::string_view::npos) {
      parts.emplace_back(text);
      break;
    }
    parts.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return parts;
}

std::string current_directory() {
  std::string buffer(PATH_MAX, '\0');
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  // getcwd writes a terminated path; the string is cut at that NUL.
  buffer.resize(buffer.find('\0'));
  return buffer;
}

}  // namespace fw::component_support
