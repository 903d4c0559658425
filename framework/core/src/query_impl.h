// AppCore::query: run on the UI thread and wait for the answer, without hanging when the
// loop ends first.
#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <utility>

namespace fw::detail {

template <class T>
Result<T> AppCore::query(std::function<Result<T>()> op, std::string_view what) {
  Result<T> outcome = error("{} failed", what);
  if (on_ui_thread()) {
    guarded(what, [&] { outcome = op(); });
    return outcome;
  }
  if (shut_down.load()) return error(ErrorKind::unavailable, "{}: the application has ended", what);

  // Answered exactly once: by the task, or by its release when the task never runs.
  struct Slot {
    std::promise<Result<T>> promise;
    std::atomic<bool> answered{false};
    std::string what;
    void answer(Result<T> r) {
      if (!answered.exchange(true)) promise.set_value(std::move(r));
    }
    ~Slot() {
      if (!answered.load())
        promise.set_value(error(ErrorKind::unavailable, "{}: the event loop ended before it ran", what));
    }
  };
  auto slot = std::make_shared<Slot>();
  slot->what = std::string(what);
  auto answer = slot->promise.get_future();
  Status posted = backend->post([slot, op = std::move(op)] {
    Result<T> r = error("{} failed", slot->what);
    guarded(slot->what, [&] { r = op(); });
    slot->answer(std::move(r));
  });
  if (!posted) return std::unexpected(posted.error());
  slot.reset();
  return answer.get();
}

}  // namespace fw::detail
