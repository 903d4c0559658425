// Where a download goes: a file name from the server's suggestion that cannot leave the
// download directory, made unique there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fw::gtk {

// The last path component of `suggested`, without control characters; "download" when
// nothing usable is left ("", ".", ".."). A launcher name (".desktop", any case) gets
// ".download" added, so that no file manager runs it.
std::string safe_file_name(std::string_view suggested);

// `dir`/`name`, or `dir`/"stem (n)ext" for the first n from 1 that does not exist yet.
// nullopt when no free name was found within a bounded number of tries.
std::optional<std::filesystem::path> unique_destination(const std::filesystem::path& dir,
                                                        std::string_view name);

}  // namespace fw::gtk
