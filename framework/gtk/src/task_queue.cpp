#include "task_queue.h"

#include <utility>

#include "log.h"

namespace fw::gtk {

TaskQueue::~TaskQueue() {
  close();
}

bool TaskQueue::post(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (refused_) {
    lock.unlock();
    task = nullptr;  // released outside the lock: its captures may post again
    return false;
  }
  tasks_.push_back(std::move(task));
  if (source_id_ == 0) {
    source_id_ = g_idle_add_full(G_PRIORITY_DEFAULT, &TaskQueue::on_dispatch, this, nullptr);
  }
  return true;
}

void TaskQueue::refuse() {
  std::lock_guard lock(mutex_);
  refused_ = true;
}

void TaskQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    refused_ = true;
    closed_ = true;
    dropped.swap(tasks_);
    if (source_id_ != 0) {
      g_source_remove(source_id_);
      source_id_ = 0;
    }
  }
  guarded("dropping queued tasks", [&] { dropped.clear(); });
}

bool TaskQueue::closed() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

gboolean TaskQueue::on_dispatch(gpointer self) {
  return static_cast<TaskQueue*>(self)->drain() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

bool TaskQueue::drain() {
  std::size_t budget;
  {
    std::lock_guard lock(mutex_);
    budget = tasks_.size();
  }
  // Only what was there at the start: tasks that post tasks must not starve input and
  // drawing.
  for (; budget > 0; --budget) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (refused_ || tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    guarded("posted task", [&] {
      task();
      task = nullptr;
    });
  }
  std::lock_guard lock(mutex_);
  if (closed_) return false;  // close() already removed the source id
  if (refused_ || tasks_.empty()) {
    source_id_ = 0;
    return false;
  }
  return true;
}

}  // namespace fw::gtk
