// Downloads of the application's web views: destination in the user's download
// directory, the core's decision, and the finished event.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>

namespace fw::gtk {

// Follows every download of `context`. `download_dir` gives the user's download
// directory when a destination is needed.
void track_downloads(WebKitWebContext* context, std::function<std::filesystem::path()> download_dir);

}  // namespace fw::gtk
