// The UI thread: which thread it is, and running work on it from anywhere.
#pragma once

#include <glib.h>

#include <memory>
#include <utility>

#include "log.h"

namespace fw::gtk {

// Marks the calling thread as the UI thread (the thread that made the backend).
void mark_ui_thread() noexcept;
bool is_ui_thread() noexcept;

namespace detail {
template <class F>
gboolean invoke_trampoline(gpointer data) {
  guarded("ui task", [&] { (*static_cast<F*>(data))(); });
  return G_SOURCE_REMOVE;
}
template <class F>
void invoke_destroy(gpointer data) {
  guarded("ui task release", [&] { delete static_cast<F*>(data); });
}
}  // namespace detail

// Runs `f` on the UI thread: at once when already there, otherwise from the default main
// context. The callable may be move-only; it is released on the UI thread once it has run
// (or, when the loop never runs it again, never: the process is ending then).
template <class F>
void run_on_ui(F&& f) {
  using Fn = std::decay_t<F>;
  auto* heap = new Fn(std::forward<F>(f));
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &detail::invoke_trampoline<Fn>, heap,
                             &detail::invoke_destroy<Fn>);
}

// Like run_on_ui but always queued, never run inside the caller's frame.
template <class F>
void queue_on_ui(F&& f) {
  using Fn = std::decay_t<F>;
  auto* heap = new Fn(std::forward<F>(f));
  g_idle_add_full(G_PRIORITY_DEFAULT, &detail::invoke_trampoline<Fn>, heap, &detail::invoke_destroy<Fn>);
}

}  // namespace fw::gtk
