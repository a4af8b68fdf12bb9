// A slot holding at most one one-shot step: whoever takes it out first runs it, later takers find
// it empty. Shared by a reply and the timer that races it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tarvix {

class PendingContinuation {
 public:
  explicit PendingContinuation(std::function<void()> step) : step_(std::move(step)) {}

  std::optional<std::function<void()>> take() {
    std::lock_guard lock(mutex_);
    if (!step_) return std::nullopt;
    auto step = std::move(step_);
    step_ = nullptr;
    return step;
  }

  // Runs the step if it is still there; true when this call ran it.
  bool run() {
    auto step = take();
    if (!step) return false;
    (*step)();
    return true;
  }

 private:
  std::mutex mutex_;
  std::function<void()> step_;
};

}  // namespace tarvix
