// The GTK 3 / WebKitGTK 4.1 backend of the framework.
#pragma once

#include <filesystem>
#include <memory>

#include "fw/backend.h"

namespace fw::gtk {

// The backend for this platform. The calling thread becomes the UI thread; GTK is
// initialised when the event loop first runs (or when a window is made before that).
std::unique_ptr<Backend> make_backend();

// Writes what the window shows as a PNG file (for tests and bug reports). Fails for a
// window of another backend, or one not shown.
Status save_window_png(NativeWindow& window, const std::filesystem::path& file);

}  // namespace fw::gtk
