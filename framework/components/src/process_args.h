// This process's command line and working directory, as the kernel reports them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fw/support/result.h"

namespace fw::component_support {

// Every element of argv, argv[0] included, read from /proc/self/cmdline.
Result<std::vector<std::string>> process_arguments();

// The NUL-separated elements of a cmdline text; the final NUL ends the last element.
std::vector<std::string> split_nul_separated(std::string_view text);

// The working directory, or "" when it cannot be named (deleted, too long).
std::string current_directory();

}  // namespace fw::component_support
