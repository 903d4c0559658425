/*
 * Turns strings and bytes into C++ source text for the generators and writes finished files to
 * disk. StringListPool builds on cpp_literal so that each distinct list of strings is defined
 * once, and every later use gets the same name back.
 */
#include "cpp_writer.h"

#include <cstdio>

#include "fw/support/atomic_file.h"

namespace kestrion::codegen {

std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    // Only a quote or a backslash could end or bend the literal, so these two get a backslash and
    // stay otherwise as they are.
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += ch;
    } else {
      char escape[5];
      // Octal escapes stop after three digits, so a following digit is never absorbed: byte 0x0A
      // then '7' gives "\0127". The buffer holds the backslash, three digits and the NUL.
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      out += escape;
    }
  }
  out += '"';
  return out;
}

std::string cpp_byte_list(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 6);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char item[8];
    std::snprintf(item, sizeof item, "0x%02x,", bytes[i]);
    out += item;
    // A newline follows bytes 15, 31, … and a space follows the rest, so every byte, including the
    // last, ends with a comma.
    out += (i % 16 == 15) ? '\n' : ' ';
  }
  return out;
}

Expected<void> write_file_atomically(const std::string& path, std::string_view content) {
  if (auto written = fw::write_file_atomically(path, content); !written)
    return fail(path + ": cannot be written: " + written.error().message);
  return {};
}

}  // namespace kestrion::codegen

namespace kestrion::codegen {

std::string StringListPool::refer(const std::vector<std::string>& list) {
  if (list.empty()) return "{}";
  if (const auto found = names_.find(list); found != names_.end()) return found->second;
  // The name counts the distinct lists seen so far (s0, s1, …); a repeat returned above and
  // appended nothing.
  std::string name = "s" + std::to_string(names_.size());
  definitions_ += "constexpr std::string_view " + name + "[] = {";
  for (std::size_t i = 0; i < list.size(); ++i) definitions_ += (i ? ", " : "") + cpp_literal(list[i]);
  definitions_ += "};\n";
  names_.emplace(list, name);
  return name;
}

}  // namespace kestrion::codegen
