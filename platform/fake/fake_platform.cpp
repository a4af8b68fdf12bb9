#include "platform/fake/fake_platform.h"

#include <chrono>

namespace tarvix::fake {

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

WebView& FakeWindow::add_web_view(const std::string& label, const std::string& url, Position position, Size size) {
  web_views_.push_back(std::make_unique<FakeWebView>(label, url, position, size));
  return *web_views_.back();
}

WebView* FakeWindow::web_view(const std::string& label) { return fake_web_view(label); }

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

bool FakeShell::post_to_main_loop(Closure closure) {
  std::lock_guard lock(mutex_);
  if (loop_ended) return false;
  posted_.push_back(std::move(closure));
  return true;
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

int FakeShell::run(Closure on_start) {
  if (on_start) on_start();
  run_posted();
  return quit_code.value_or(0);
}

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
