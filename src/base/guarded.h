// A value that is only reached under its own mutex. Taking the lock never fails: a holder
// that failed leaves the value usable for the next one.
#pragma once

#include <mutex>
#include <utility>

namespace kestrion::base {

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(std::mutex& mutex, T& value) : lock_(mutex), value_(value) {}
    T& operator*() const noexcept { return value_; }
    T* operator->() const noexcept { return &value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T& value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  [[nodiscard]] Lock lock() { return Lock(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace kestrion::base
