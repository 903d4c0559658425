// A stand-in for xdg-open first on PATH that records the arguments it was started with.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "component_harness.h"
#include "fw/support/atomic_file.h"

namespace fw::component_tests {

class FakeXdgOpen {
 public:
  // `script` replaces the recording body (a broken program, for instance).
  explicit FakeXdgOpen(std::optional<std::string> script = std::nullopt) {
    const auto bin = dir_.path() / "bin";
    std::filesystem::create_directory(bin);
    const auto program = bin / "xdg-open";
    // Each argument followed by a NUL; the file appears complete or not at all.
    write_text(program, script ? *script
                               : "#!/bin/sh\n"
                                 "out='" +
                                     record_.string() +
                                     "'\n"
                                     ": > \"$out.part\"\n"
                                     "for a in \"$@\"; do printf '%s\\000' \"$a\" >> \"$out.part\"; done\n"
                                     "mv \"$out.part\" \"$out\"\n");
    ::chmod(program.c_str(), 0755);
    const char* old = std::getenv("PATH");
    path_.emplace("PATH", bin.string() + ":" + (old != nullptr ? old : "/usr/bin:/bin"));
  }

  // The arguments of the first run, once it has written them (bounded wait).
  std::optional<std::vector<std::string>> arguments() const {
    if (!eventually([&] { return std::filesystem::exists(record_); })) return std::nullopt;
    std::vector<std::string> args;
    const std::string text = read_text(record_);
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\0') {
        args.push_back(text.substr(start, i - start));
        start = i + 1;
      }
    }
    return args;
  }
  bool ran() const {
    return std::filesystem::exists(record_) || std::filesystem::exists(record_.string() + ".part");
  }

 private:
  TempDir dir_;
  std::filesystem::path record_ = dir_.path() / "argv";
  std::optional<ScopedEnv> path_;
};

}  // namespace fw::component_tests
