// A value behind a mutex of its own: lock, read or update, unlock.
// Holding two cells at once, or a cell across a wait, is what this small API makes awkward.
#pragma once

#include <mutex>
#include <utility>

namespace tarvix {

template <typename T>
class Cell {
 public:
  Cell() = default;
  explicit Cell(T initial) : value_(std::move(initial)) {}
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Returns the old value.
  T exchange(T value) {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::move(value));
  }
  // Moves the value out, leaving a default one.
  T take() { return exchange(T{}); }
  // Runs `fn` on the value under the lock and returns what it returns.
  template <typename Fn>
  auto with(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(value_);
  }
  // For a job that must keep the value for its whole run (the line-editing session).
  std::unique_lock<std::mutex> hold() { return std::unique_lock(mutex_); }
  T& held_value(const std::unique_lock<std::mutex>& lock) {
    (void)lock;
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace tarvix
