// The application's one WebKitWebContext: its own data and cache directories, the
// web-process sandbox, strict TLS, the custom schemes and the downloads.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fw/backend.h"
#include "fw/context.h"

namespace fw::gtk {

struct EngineDirs {
  std::filesystem::path data;   // $XDG_DATA_HOME/<identifier>/webkit
  std::filesystem::path cache;  // $XDG_CACHE_HOME/<identifier>/webkit
};

// The directories for an application identifier (a fallback name when it is empty or
// could leave the base directory).
EngineDirs engine_dirs(const std::string& identifier);

// Whether a URI scheme was registered with the engine (it then shows it like http).
bool scheme_is_registered(std::string_view scheme);

class WebEngine {
 public:
  WebEngine(const std::string& identifier, const std::optional<TrustedCertificate>& trusted);
  ~WebEngine();
  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;

  WebKitWebContext* context() const noexcept { return context_; }
  const EngineDirs& dirs() const noexcept { return dirs_; }
  // Served to every web view of the context, marked secure and CORS-enabled.
  void register_scheme(const std::string& scheme, NativeSchemeHandler handler);

 private:
  EngineDirs dirs_;
  WebKitWebContext* context_ = nullptr;
};

}  // namespace fw::gtk
