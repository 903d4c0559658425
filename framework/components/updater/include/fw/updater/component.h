// The updater component ("updater"): reads its settings (endpoints, public key) when it is
// registered and keeps them for UpdaterBuilder. Its page commands (check, download,
// download_and_install, install) are refused: updates are the application's own business.
#pragma once

#include <optional>
#include <string_view>

#include "fw/component.h"
#include "fw/updater/settings.h"

namespace fw::updater {

class UpdaterComponent final : public Component {
 public:
  std::string_view name() const override { return "updater"; }
  // No settings: the component runs without configuration (a builder then fails to build).
  // Malformed settings, such as a key that is no minisign public key, stop the build.
  Status initialize(const AppHandle& app, const Json* settings) override;
  bool handle_command(std::string_view command, InvokeCall& call) override;

  // nullptr when the configuration had no updater entry.
  [[nodiscard]] const UpdaterSettings* settings() const noexcept {
    return settings_ ? &*settings_ : nullptr;
  }

 private:
  std::optional<UpdaterSettings> settings_;
};

}  // namespace fw::updater
