// The setup step: run once by the framework on the UI thread when its event loop is
// ready. Builds the window "main" with its two web views and wires every handler.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "fw/app.h"
#include "fw/support/semver.h"

namespace kestrion::lib {

// The configuration file that the compiled-in window entries come from.
inline constexpr std::string_view CONFIG_FILE_NAME = "kestrion.conf.json";
inline constexpr std::string_view USER_AGENT_PRODUCT = "KestrionDesktop";

// The background activities that setup starts; tests replace them.
struct SetupOptions {
  std::function<void(const fw::WebView& content)> start_reachability_probe;
  std::function<void(const fw::AppHandle& app)> start_chrome_watcher;
};
SetupOptions default_setup_options();

fw::Status setup(fw::App& app, const SetupOptions& options);

// Starts the title-bar watcher on a detached thread with the default stack for new
// threads; a failure to create it stops the process.
void spawn_chrome_watcher(const fw::AppHandle& app);

// "window.__KESTRION_TARGET__=" with the origin as a JSON string, then ";".
std::string target_script(std::string_view target_url);
// "KestrionDesktop/" and the version.
std::string content_user_agent(const fw::SemVer& version);

}  // namespace kestrion::lib
