// What the background updates share: the staged update, the user's answers and the stage
// that the pages see.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "fw/updater/staged_archive.h"
#include "fw/updater/updater.h"

namespace kestrion::updater {

struct PendingUpdate {
  // The announced release: the version is shown to the user, the installation needs the
  // whole object back.
  fw::updater::Update update;
  // The archive, already verified, in its staging directory on disk (removed with it).
  fw::updater::StagedArchive archive;
  bool approved = false;
};

struct UpdateState {
  base::Guarded<std::optional<PendingUpdate>> pending;
  std::atomic<bool> postponed{false};
  std::atomic<bool> install_started{false};
  std::atomic<bool> download_ready{false};
  std::atomic<bool> install_now{false};
};

enum class Stage : std::uint8_t { Idle = 0, Ready = 1, Approved = 2 };

// Takes the `pending` lock for the read: callers that hold a lock of their own must take
// theirs first (the title lock of Chrome comes before this one).
Stage current_stage(UpdateState& state);

// "idle", "ready" or "approved".
std::string_view stage_name(Stage stage) noexcept;

// Appends the stage as a JSON string, quotes included.
void serialize_stage(Stage stage, std::string& out);

}  // namespace kestrion::updater
