// Command lines of the generators: "--name value" options, repeatable, and -DNAME=VALUE.
#pragma once

#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "json_input.h"

namespace kestrion::codegen {

struct CommandLine {
  std::map<std::string, std::vector<std::string>> options;
  Defines defines;
  std::string error;

  const std::string* one(const std::string& name) const {
    const auto found = options.find(name);
    return found == options.end() || found->second.size() != 1 ? nullptr : &found->second.front();
  }
  std::vector<std::string> all(const std::string& name) const {
    const auto found = options.find(name);
    return found == options.end() ? std::vector<std::string>{} : found->second;
  }
};

inline CommandLine parse_command_line(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("-D")) {
      const auto eq = arg.find('=');
      if (eq == std::string::npos || eq == 2) {
        line.error = "bad definition '" + arg + "' (expected -DNAME=VALUE)";
        return line;
      }
      line.defines[arg.substr(2, eq - 2)] = arg.substr(eq + 1);
    } else if (arg.starts_with("--") && i + 1 < argc) {
      line.options[arg.substr(2)].push_back(argv[++i]);
    } else {
      line.error = "unexpected argument '" + arg + "'";
      return line;
    }
  }
  return line;
}

// Problems with the inputs already read "<file>: <problem>"; only the tool's own usage
// errors are prefixed with its name.
inline int report_failure(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

// The whole of a generator's main: its command line, then `run`, every failure reported
// on stderr with exit status 1.
template <class Run>
int generator_main(const char* tool, int argc, char** argv, Run run) {
  try {
    const auto line = parse_command_line(argc, argv);
    if (!line.error.empty()) return report_failure(std::string(tool) + ": " + line.error);
    if (auto done = run(line); !done) return report_failure(done.error());
    return 0;
  } catch (const std::exception& e) {
    return report_failure(std::string(tool) + ": " + e.what());
  }
}

}  // namespace kestrion::codegen
