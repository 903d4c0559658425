// Starting a desktop helper program (xdg-open and the like) without a shell and without
// waiting for it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fw/support/result.h"

namespace fw::component_support {

// The first executable regular file named `program` in the directories of $PATH. A name
// with a slash is taken as it is.
Result<std::filesystem::path> find_on_path(std::string_view program);

// Runs `program` with `arguments` (each one argv element, unchanged), its standard streams
// on /dev/null, in a session of its own and reparented away from this process, so no
// zombie is left behind. Succeeds once the program image was started; a failed exec comes
// back as an error.
Status launch_detached(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace fw::component_support
