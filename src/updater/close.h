// Every close request of the main window passes here before the window closes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "fw/app.h"
#include "fw/events.h"
#include "fw/support/result.h"
#include "fw/updater/staged_archive.h"
#include "fw/updater/updater.h"

namespace kestrion::updater {

// From the start of an installation to the forced end of the application.
inline constexpr std::chrono::seconds INSTALL_WATCHDOG_DELAY{20};
inline constexpr int INSTALL_EXIT_CODE = 0;
// The main window's title while an installation runs.
inline constexpr std::string_view INSTALLING_TITLE = "Installation de la mise à jour…";

using InstallFunction =
    std::function<fw::Status(const fw::updater::Update& update, const fw::updater::StagedArchive& archive)>;
using ExitFunction = std::function<void(const fw::AppHandle& app, int code)>;

// What the installation at close uses; tests replace them.
struct InstallHooks {
  InstallFunction install;  // empty: the updater component's installation
  std::chrono::steady_clock::duration watchdog_delay = INSTALL_WATCHDOG_DELAY;
  ExitFunction exit;  // empty: the framework's exit
};

// Lets the close through unless an approved update is staged (or the user asked for the
// installation at once) and no installation has started yet; then takes the update,
// installs it on a thread of its own and keeps the window open, titled INSTALLING_TITLE,
// until the application ends. While the installation runs every further close request is
// held, and the updater component keeps any other end of the application (the menu's Quit)
// waiting, until the installer or the watchdog ends it.
void intercept_close(const fw::AppHandle& app, fw::CloseRequest& request);
void intercept_close(const fw::AppHandle& app, fw::CloseRequest& request, const InstallHooks& hooks);

}  // namespace kestrion::updater
