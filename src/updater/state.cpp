/*
 * Derives the stage the pages see from the pending record and the download flag, and renders it as
 * a name or a JSON string.
 */
#include "updater/state.h"

namespace kestrion::updater {

Stage current_stage(UpdateState& state) {
  auto pending = state.pending.lock();
  const bool ready = state.download_ready.load();
  if (!pending->has_value()) return Stage::Idle;
  if ((*pending)->approved) return Stage::Approved;
  // An unapproved record reads as Ready only once download_ready is set.
  return ready ? Stage::Ready : Stage::Idle;
}

std::string_view stage_name(Stage stage) noexcept {
  switch (stage) {
    case Stage::Ready:
      return "ready";
    case Stage::Approved:
      return "approved";
    case Stage::Idle:
      break;
  }
  return "idle";
}

void serialize_stage(Stage stage, std::string& out) {
  out += '"';
  out += stage_name(stage);
  out += '"';
}

}  // namespace kestrion::updater
