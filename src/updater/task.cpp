#include "updater/task.h"

#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fw/support/log.h"
#include "fw/updater/install.h"
#include "updater/state.h"
#include "weburl/url.h"

namespace kestrion::updater {

namespace {
constexpr std::string_view TARGET = "kestrion_desktop_lib::updater";

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// Absent and not valid UTF-8 both count as absent.
std::optional<std::string> utf8_variable(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return std::nullopt;
  std::string text(raw);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

fw::updater::UpdaterBuilder configured_builder(const fw::AppHandle& app, bool accept_any) {
  fw::updater::UpdaterBuilder builder(app);
  if (accept_any) builder.version_comparator(accept_any_version);
  return builder;
}

// The builder of the cycle: the configured endpoints, or the environment's one when the
// component takes it.
fw::updater::UpdaterBuilder prepare_builder(const fw::AppHandle& app) {
  const bool accept_any = std::getenv(UPDATE_ALWAYS_VARIABLE) != nullptr;
  if (accept_any) fw::log::warn(TARGET, "MODE RECETTE : toute version annoncée sera acceptée");
  auto builder = configured_builder(app, accept_any);

  const auto raw = utf8_variable(UPDATE_ENDPOINT_VARIABLE);
  if (!raw) return builder;
  auto url = weburl::Url::parse(*raw);
  if (!url) {
    fw::log::warn(TARGET, "{} illisible ({}): {}", UPDATE_ENDPOINT_VARIABLE, *raw, url.error().message);
    return builder;
  }
  auto replaced = std::move(builder).endpoints(std::vector<weburl::Url>{std::move(*url)});
  if (!replaced) {
    fw::log::warn(TARGET, "point d'accès de secours refusé: {}", replaced.error().message);
    // The refused call consumed the builder.
    return configured_builder(app, accept_any);
  }
  fw::log::info(TARGET, "manifeste de secours: {}", *raw);
  return std::move(*replaced);
}

// An exception ends the cycle, never the loop.
void run_cycle(const fw::AppHandle& app, const Cycle& cycle) {
  try {
    cycle(app);
  } catch (const std::exception& e) {
    fw::log::warn(TARGET, "contrôle de mise à jour interrompu: {}", e.what());
  } catch (...) {
    fw::log::warn(TARGET, "contrôle de mise à jour interrompu: exception inconnue");
  }
}

void schedule_cycle(const fw::AppHandle& app, std::chrono::steady_clock::duration delay,
                    std::chrono::steady_clock::duration interval, const LoopHooks& hooks) {
  hooks.schedule(delay, [app, interval, hooks] {
    run_cycle(app, hooks.cycle);
    // The interval counts from the end of the cycle, however long it took.
    schedule_cycle(app, interval, interval, hooks);
  });
}

void remove_leftovers_of_running_installation() {
  auto installation = fw::updater::running_installation();
  if (installation) fw::updater::remove_leftover_staging(installation->root);
}
}  // namespace

bool accept_any_version(const fw::SemVer& /*running*/, const fw::updater::RemoteRelease& /*release*/) {
  return true;
}

void update_loop(const fw::AppHandle& app, LoopDelays delays, LoopHooks hooks) {
  app.runtime().spawn_blocking(&remove_leftovers_of_running_installation);
  if (!hooks.schedule) {
    // The timer runs on a worker; the cycle, which waits for the network and the disk, on a
    // blocking thread, so that the workers stay free for the second launch and the watchdog.
    hooks.schedule = [app](std::chrono::steady_clock::duration delay, std::function<void()> task) {
      app.runtime().spawn_after(
          delay, [app, task = std::move(task)]() mutable { app.runtime().spawn_blocking(std::move(task)); });
    };
  }
  if (!hooks.cycle) hooks.cycle = &check_and_stage;
  schedule_cycle(app, delays.first, delays.interval, hooks);
}

void check_and_stage(const fw::AppHandle& app) {
  auto state = app.state<UpdateState>();
  if (!state) return;
  if (state->postponed.load()) return;
  // While an update is staged no cycle asks the network anything.
  if (state->pending.lock()->has_value()) return;

  const auto builder = prepare_builder(app);
  auto updater = builder.build();
  if (!updater) {
    fw::log::warn(TARGET, "updater indisponible: {}", updater.error().message);
    return;
  }
  auto found = updater->check();
  if (!found) {
    fw::log::info(TARGET, "contrôle de mise à jour sans réponse: {}", found.error().message);
    return;
  }
  if (!found->has_value()) return;
  fw::updater::Update update = std::move(**found);
  fw::log::info(TARGET, "mise à jour {} disponible, téléchargement", update.version);

  auto archive = update.download();
  if (!archive) {
    fw::log::warn(TARGET, "téléchargement de la mise à jour abandonné: {}", archive.error().message);
    return;
  }
  fw::log::info(TARGET, "mise à jour {} prête ({} octets)", update.version, archive->size());

  {
    auto pending = state->pending.lock();
    // A record already there stays; the new one is dropped.
    if (!pending->has_value()) {
      pending->emplace(
          PendingUpdate{.update = std::move(update), .archive = std::move(*archive), .approved = false});
    }
  }
  // Only after the unlock: a reader sees Ready once the record is complete.
  state->download_ready.store(true);
}

}  // namespace kestrion::updater
