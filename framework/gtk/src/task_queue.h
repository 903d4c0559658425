// The queue behind Backend::post: thread-safe, run in posting order on the default main
// context, closed for good when the loop ends (queued tasks are then dropped).
#pragma once

#include <glib.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace fw::gtk {

class TaskQueue {
 public:
  TaskQueue() = default;
  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // false once closed; the task is then released at once.
  bool post(std::function<void()> task);
  // Refuses later posts and runs nothing more; queued tasks wait for close().
  void refuse();
  // Refuses later posts; queued tasks are dropped. Call on the UI thread.
  void close();
  bool closed() const;  // true once posts are refused

 private:
  static gboolean on_dispatch(gpointer self);
  // Runs what was queued when the dispatch began; true when more is waiting.
  bool drain();

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  guint source_id_ = 0;  // the pending wake-up, 0 when none
  bool refused_ = false;
  bool closed_ = false;
};

}  // namespace fw::gtk
