/*
 * In demo builds, turns three environment variables into an install-step callback that halts the
 * installation at one chosen beginning of one step. step_named maps the variable's text to a step.
 * The callback is stored in InstallOptions::at_step and counts each beginning of the wanted step
 * in a shared atomic counter. At the count-th beginning it calls pause_at, which blocks the
 * installing thread. Other builds keep the default options.
 */
#include "updater/install_pause.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "build_settings.h"
#include "fw/support/log.h"

namespace kestrion::updater {

namespace {
constexpr std::string_view TARGET = "kestrion_desktop_lib::updater";

// Compares the text with install_step_name of each of the four steps; a text that matches none
// gives nullopt.
std::optional<fw::updater::InstallStep> step_named(std::string_view name) {
  using fw::updater::InstallStep;
  for (const auto step : {InstallStep::Unpack, InstallStep::Sync, InstallStep::Swap, InstallStep::CleanUp}) {
    if (fw::updater::install_step_name(step) == name) return step;
  }
  return std::nullopt;
}

// Announces the stop through `file` (written whole under another name, then renamed, so that
// a reader never sees a part of it) and waits for the file to go.
void pause_at(fw::updater::InstallStep step, const std::filesystem::path& file) {
  const std::string_view name = fw::updater::install_step_name(step);
  const std::filesystem::path partial = file.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << name;
  }
  std::error_code ec;
  std::filesystem::rename(partial, file, ec);
  if (ec) {
    fw::log::warn(TARGET, "arrêt d'essai à l'étape {} impossible: {}", name, ec.message());
    return;
  }
  fw::log::info(TARGET, "installation arrêtée à l'étape {} (essai)", name);
  const auto deadline = std::chrono::steady_clock::now() + INSTALL_PAUSE_LIMIT;
  // Polls every 20 ms for at most INSTALL_PAUSE_LIMIT; an error from exists counts as the file
  // being gone.
  while (std::filesystem::exists(file, ec) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
}  // namespace

fw::updater::InstallOptions install_options_from_environment() {
  fw::updater::InstallOptions options;
  if constexpr (settings::DEMO) {
    const char* name = std::getenv(INSTALL_PAUSE_STEP_VARIABLE);
    const char* file = std::getenv(INSTALL_PAUSE_FILE_VARIABLE);
    // Without both variables the callback stays unset and the installation never pauses.
    if (name == nullptr || file == nullptr || *file == '\0') return options;
    const auto wanted = step_named(name);
    if (!wanted) {
      fw::log::warn(TARGET, "{} inconnue: {}", INSTALL_PAUSE_STEP_VARIABLE, name);
      return options;
    }
    // The unpack step begins again after each member: only its count-th beginning stops.
    long count = 1;
    if (const char* text = std::getenv(INSTALL_PAUSE_COUNT_VARIABLE)) {
      char* end = nullptr;
      const long parsed = std::strtol(text, &end, 10);
      // Only a whole positive decimal counts: "3" gives 3, while "3x", "0" or "-2" keep 1.
      if (end != text && *end == '\0' && parsed > 0) count = parsed;
    }
    options.at_step = [wanted = *wanted, file = std::filesystem::path(file), count,
                       seen = std::make_shared<std::atomic<long>>(0)](fw::updater::InstallStep step) {
      if (step == wanted && seen->fetch_add(1) + 1 == count) pause_at(step, file);
    };
  }
  return options;
}

}  // namespace kestrion::updater
