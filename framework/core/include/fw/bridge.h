// The page side of the invoke bridge: the script put first into every page, and the
// names it relies on.
#pragma once

#include <string>
#include <string_view>

namespace fw {

// The frozen page object whose invoke(command, args) returns a Promise.
inline constexpr std::string_view BRIDGE_OBJECT = "__FW_BRIDGE__";

// The bridge script for one application: keeps the invoke key inside a closure and posts
// {"cmd":...,"args":...,"key":...} as JSON text to the "fwInvoke" message handler.
std::string bridge_script(std::string_view invoke_key);

// Equal texts, compared in time that does not depend on where they differ.
bool constant_time_equal(std::string_view a, std::string_view b) noexcept;

}  // namespace fw
