/*
 * In-memory window, web view, shell and responder behaviour for tests. The shell keeps two kinds
 * of work under one mutex: posted closures, drained first-in first-out by run_posted, and timers
 * on a virtual clock that only advance moves. Each closure runs after the lock is released, so it
 * may post, set or cancel more work. The shell owns its windows and each window owns its web views
 * through unique_ptr, so the references that create_window and add_web_view return stay valid
 * while the owner lives. RecordingResponder keeps the first reply and wakes any thread waiting for
 * it.
 */
#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace tarvix::fake {

// The call is counted before the failure check, so a refused move is counted too, and the stored
// position stays as it was.
Result<Done, PlatformError> FakeWebView::set_position(Position position) {
  ++bounds_calls;
  if (fail_bounds) return fail(PlatformError{"bounds refused", 0x80004005});
  position_ = position;
  return Done{};
}

Result<Done, PlatformError> FakeWebView::set_size(Size size) {
  ++bounds_calls;
  if (fail_bounds) return fail(PlatformError{"bounds refused", 0x80004005});
  size_ = size;
  return Done{};
}

// Duplicate labels are accepted; a later lookup by that label finds the one added first.
WebView& FakeWindow::add_web_view(const std::string& label, const std::string& url, Position position, Size size) {
  web_views_.push_back(std::make_unique<FakeWebView>(label, url, position, size));
  return *web_views_.back();
}

WebView* FakeWindow::web_view(const std::string& label) { return fake_web_view(label); }

// Linear search in insertion order; nullptr when no view has that label.
FakeWebView* FakeWindow::fake_web_view(const std::string& label) {
  for (auto& view : web_views_) {
    if (view->label() == label) return view.get();
  }
  return nullptr;
}

Result<Size, PlatformError> FakeWindow::inner_size() const {
  if (size_unreadable) return fail(PlatformError{"no client area", 0x80070578});
  return client_size;
}

Result<double, PlatformError> FakeWindow::scale_factor() const {
  if (scale_unreadable) return fail(PlatformError{"no monitor", 0x80070578});
  return scale;
}

// The closure is queued under the lock, but the notify comes after the lock is released, so a
// woken waiter can take it at once. Once loop_ended is set, the closure is not queued and false is
// returned.
bool FakeShell::post_to_main_loop(Closure closure) {
  {
    std::lock_guard lock(mutex_);
    if (loop_ended) return false;
    posted_.push_back(std::move(closure));
  }
  work_posted_.notify_all();
  return true;
}

bool FakeShell::wait_for_posted(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate is checked before any waiting, so a closure queued earlier returns true at once;
  // false means the timeout passed with the queue still empty.
  return work_posted_.wait_for(lock, timeout, [this] { return !posted_.empty(); });
}

TimerId FakeShell::post_after(std::chrono::milliseconds delay, Closure closure) {
  std::lock_guard lock(mutex_);
  if (loop_ended) return TimerId::None;
  // One counter is shared by every FakeShell in the process and starts handing out ids at 1, so
  // two shells never return the same id.
  static std::atomic<std::uint64_t> last_timer{0};
  const auto id = static_cast<TimerId>(++last_timer);
  // A negative delay is clamped to zero for the due time, but the delay is kept as given for
  // pending_timers. Example: with now_ at 100 ms, a delay of -5 ms gives due 100 ms and a recorded
  // delay of -5 ms.
  timers_.push_back({id, now_ + std::max(delay, std::chrono::milliseconds(0)), delay, std::move(closure)});
  return id;
}

void FakeShell::cancel_timer(TimerId id) {
  Closure dropped;  // destroyed outside the lock: what it holds may cancel timers of its own
  std::lock_guard lock(mutex_);
  auto found = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& timer) { return timer.id == id; });
  // An unknown id, or one whose timer already ran, is ignored.
  if (found == timers_.end()) return;
  dropped = std::move(found->closure);
  timers_.erase(found);
}

// Each pass takes the earliest timer due by the target, moves the clock to its due time and runs
// it unlocked, so timers that closure sets are seen on the next pass. Example: now_ 0, advance
// 100, timers due at 30 and 80. The 30 ms timer runs with 70 left, the 80 ms timer runs with 20
// left, none is due by 100, now_ becomes 100 and 2 is returned.
std::size_t FakeShell::advance(std::chrono::milliseconds duration) {
  std::size_t count = 0;
  for (;;) {
    Closure next;
    {
      std::lock_guard lock(mutex_);
      // The target stays the same on every pass: duration shrinks by exactly as much as now_
      // moves.
      const auto target = now_ + duration;
      // Set in order, so the first of the earliest is the one set first, as on a real loop.
      auto soonest = std::min_element(timers_.begin(), timers_.end(),
                                      [](const Timer& a, const Timer& b) { return a.due < b.due; });
      // A timer due exactly at the target still runs; only a later due time ends the loop.
      if (soonest == timers_.end() || soonest->due > target) {
        now_ = target;
        return count;
      }
      duration = target - soonest->due;
      now_ = soonest->due;
      next = std::move(soonest->closure);
      timers_.erase(soonest);
    }
    next();
    ++count;
  }
}

// A stable sort over pointers keeps timers with equal due times in the order they were set. This
// matches advance, whose min_element picks the first of equals.
std::vector<std::chrono::milliseconds> FakeShell::pending_timers() const {
  std::lock_guard lock(mutex_);
  std::vector<const Timer*> sorted;
  for (const Timer& timer : timers_) sorted.push_back(&timer);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Timer* a, const Timer* b) { return a->due < b->due; });
  std::vector<std::chrono::milliseconds> delays;
  for (const Timer* timer : sorted) delays.push_back(timer->delay);
  return delays;
}

Window& FakeShell::create_window(const WindowOptions& options) {
  windows_.push_back(std::make_unique<FakeWindow>(options));
  return *windows_.back();
}

Window* FakeShell::window(const std::string& label) { return fake_window(label); }

FakeWindow* FakeShell::fake_window(const std::string& label) {
  for (auto& window : windows_) {
    if (window->label() == label) return window.get();
  }
  return nullptr;
}

// on_start runs first, then every posted closure, including those it posts; timers are not run.
// Returns the code given to quit, or 0 if quit was never called.
int FakeShell::run(Closure on_start) {
  if (on_start) on_start();
  run_posted();
  return quit_code.value_or(0);
}

// Pops one closure at a time under the lock and runs it unlocked, so closures posted meanwhile run
// in the same call.
std::size_t FakeShell::run_posted() {
  std::size_t count = 0;
  for (;;) {
    Closure next;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return count;
      next = std::move(posted_.front());
      posted_.pop_front();
    }
    next();
    ++count;
  }
}

// Only the first reply is stored. Later ones only raise extra_ and notify no one, since waiters
// were already woken by the first.
void RecordingResponder::record(Kind kind, std::string text, Bytes bytes) {
  {
    std::lock_guard lock(mutex_);
    if (kind_ != Kind::None) {
      ++extra_;
      return;
    }
    kind_ = kind;
    text_ = std::move(text);
    bytes_ = std::move(bytes);
  }
  replied_.notify_all();
}

// True as soon as any reply is recorded, even one recorded before this call; false on timeout.
bool RecordingResponder::wait(double seconds) {
  std::unique_lock lock(mutex_);
  return replied_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return kind_ != Kind::None; });
}

RecordingResponder::Kind RecordingResponder::kind() const {
  std::lock_guard lock(mutex_);
  return kind_;
}

std::string RecordingResponder::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

Bytes RecordingResponder::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

int RecordingResponder::extra_replies() const {
  std::lock_guard lock(mutex_);
  return extra_;
}

// The body holds the JSON text's bytes with raw left false, and the caller's window label is
// always "main".
CommandCall make_call(std::string name, std::string json_args, std::shared_ptr<RecordingResponder> responder,
                      std::string origin, std::string web_view) {
  CommandCall call;
  call.name = std::move(name);
  call.body.assign(json_args.begin(), json_args.end());
  call.caller = Caller{"main", std::move(web_view), std::move(origin)};
  call.responder = std::move(responder);
  return call;
}

}  // namespace tarvix::fake
