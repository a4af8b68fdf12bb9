// Scriptable in-memory platform for unit tests: windows and web views that record what the core
// asked of them, a shell whose posted closures run when the test says and whose timers run on a
// clock the test moves by hand, and a recording responder.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace tarvix::fake {

using namespace tarvix::platform;

class FakeWebView : public WebView {
 public:
  FakeWebView(std::string label, std::string url, Position position, Size size)
      : label_(std::move(label)), url_(std::move(url)), position_(position), size_(size) {}

  std::string label() const override { return label_; }
  void navigate(const std::string& url) override { url_ = url; navigations.push_back(url); }
  std::string url() const override { return url_; }
  Result<Done, PlatformError> set_position(Position position) override;
  Result<Done, PlatformError> set_size(Size size) override;
  Result<Position, PlatformError> position() const override { return position_; }
  Result<Size, PlatformError> size() const override { return size_; }
  void evaluate_script(const std::string& script) override { scripts.push_back(script); }
  void emit(const std::string& event, const std::string& payload_json) override {
    events.emplace_back(event, payload_json);
  }
  Result<Done, PlatformError> focus() override {
    if (fail_focus) return fail(PlatformError{"focus refused", 0x80004005});
    ++focused;
    return Done{};
  }
  void set_key_handler(std::function<bool(const KeyPress&)> handler) override { key_handler = std::move(handler); }
  void set_navigation_handler(std::function<bool(const NavigationRequest&)> handler) override {
    navigation_handler = std::move(handler);
  }
  void set_new_window_handler(std::function<void(const NavigationRequest&)> handler) override {
    new_window_handler = std::move(handler);
  }
  void set_process_end_handler(std::function<void(ProcessEnd)> handler) override {
    process_end_handler = std::move(handler);
  }

  std::vector<std::string> navigations;
  std::vector<std::string> scripts;
  std::vector<std::pair<std::string, std::string>> events;
  bool fail_bounds = false;  // set_position/set_size fail
  int bounds_calls = 0;      // set_position/set_size calls, failed ones included
  bool fail_focus = false;
  int focused = 0;
  std::function<bool(const KeyPress&)> key_handler;
  std::function<bool(const NavigationRequest&)> navigation_handler;
  std::function<void(const NavigationRequest&)> new_window_handler;
  std::function<void(ProcessEnd)> process_end_handler;

 private:
  std::string label_;
  std::string url_;
  Position position_;
  Size size_;
};

class FakeWindow : public Window {
 public:
  explicit FakeWindow(WindowOptions options) : options(std::move(options)) {}

  std::string label() const override { return options.label; }
  WebView& add_web_view(const std::string& label, const std::string& url, Position position, Size size) override;
  WebView* web_view(const std::string& label) override;
  FakeWebView* fake_web_view(const std::string& label);

  Result<Size, PlatformError> inner_size() const override;
  Result<double, PlatformError> scale_factor() const override;
  Result<bool, PlatformError> is_fullscreen() const override { return fullscreen; }
  Result<bool, PlatformError> is_maximized() const override { return maximized; }
  Result<Done, PlatformError> set_fullscreen(bool value) override {
    if (fail_fullscreen) return fail(PlatformError{"fullscreen refused", 0x80004005});
    fullscreen = value;
    return Done{};
  }
  void set_title(const std::string& value) override { title = value; }
  void set_icon(const std::vector<std::vector<std::uint8_t>>& png_images) override { icon_images = png_images.size(); }
  void minimize() override { ++minimized; }
  void toggle_maximize() override { maximized = !maximized; }
  void close() override { closed = true; }
  void start_dragging() override { ++drags; }
  void set_event_handler(std::function<EventAnswer(WindowEvent)> handler) override { event_handler = std::move(handler); }
  void set_file_drop_handler(std::function<void(std::vector<std::string>)> handler) override {
    drop_handler = std::move(handler);
  }
  void present() override { ++presented; }

  std::function<EventAnswer(WindowEvent)> event_handler;
  std::function<void(std::vector<std::string>)> drop_handler;
  int presented = 0;
  bool fail_fullscreen = false;

  WindowOptions options;
  Size client_size{1100, 800};
  double scale = 1.0;
  bool size_unreadable = false;
  bool scale_unreadable = false;
  bool fullscreen = false;
  bool maximized = false;
  bool closed = false;
  int minimized = 0;
  int drags = 0;
  std::size_t icon_images = 0;
  std::string title;

 private:
  std::vector<std::unique_ptr<FakeWebView>> web_views_;
};

class FakeShell : public Shell {
 public:
  bool post_to_main_loop(Closure closure) override;
  bool on_main_thread() const override { return main_thread; }
  TimerId post_after(std::chrono::milliseconds delay, Closure closure) override;
  void cancel_timer(TimerId id) override;
  std::string own_origin() const override { return "tarvix-app://localhost"; }
  void set_page_server(std::function<PageResponse(const std::string&)> server) override { page_server = std::move(server); }
  void set_command_handler(std::function<void(CommandCall)> handler) override { command_handler = std::move(handler); }
  void add_page_script(PageScript script) override { page_scripts.push_back(std::move(script)); }
  std::vector<std::string> user_locale_names() const override { return locale_names; }
  void set_web_engine_options(const WebEngineOptions& options) override { engine_options = options; }
  void set_toolkit_language(const ToolkitLanguage& language) override { toolkit_language = language; }
  void set_page_load_handler(std::function<void(const PageLoad&)> handler) override { page_load_handler = std::move(handler); }
  Window& create_window(const WindowOptions& options) override;
  Window* window(const std::string& label) override;
  FakeWindow* fake_window(const std::string& label);
  int run(Closure on_start) override;
  void quit(int exit_code) override { quit_code = exit_code; }

  // Runs the closures posted so far (and those they post); returns how many ran.
  std::size_t run_posted();
  // Waits up to `timeout` for a posted closure not yet run, as the main loop waits for work that
  // another thread hands it; true when there is one.
  bool wait_for_posted(std::chrono::milliseconds timeout);
  // Moves the timers' clock on by `duration`, running on this thread, as the main loop would, each
  // timer that falls due meanwhile (those they set included), in the order they fall due; returns
  // how many ran. Posted closures are left to run_posted.
  std::size_t advance(std::chrono::milliseconds duration);
  // The delays the pending timers were set with, the soonest due first.
  std::vector<std::chrono::milliseconds> pending_timers() const;

  std::function<PageResponse(const std::string&)> page_server;
  std::function<void(CommandCall)> command_handler;
  std::vector<PageScript> page_scripts;
  std::optional<WebEngineOptions> engine_options;
  std::optional<ToolkitLanguage> toolkit_language;
  std::vector<std::string> locale_names{"C"};
  std::function<void(const PageLoad&)> page_load_handler;
  std::optional<int> quit_code;
  bool loop_ended = false;  // posts fail once set
  bool main_thread = true;  // false: callers act as from a worker thread

 private:
  struct Timer {
    TimerId id;
    std::chrono::milliseconds due;
    std::chrono::milliseconds delay;
    Closure closure;
  };

  mutable std::mutex mutex_;
  std::condition_variable work_posted_;
  std::deque<Closure> posted_;
  std::chrono::milliseconds now_{0};
  std::vector<Timer> timers_;  // in the order they were set
  std::vector<std::unique_ptr<FakeWindow>> windows_;
};

// Records the one reply of a call; later replies are counted, never kept.
class RecordingResponder : public Responder {
 public:
  enum class Kind { None, Json, Bytes, Error };

  void reply_json(std::string json_text) override { record(Kind::Json, std::move(json_text), {}); }
  void reply_bytes(Bytes bytes) override { record(Kind::Bytes, {}, std::move(bytes)); }
  void reply_error(std::string text) override { record(Kind::Error, std::move(text), {}); }

  // Waits up to `seconds` for the reply (replies from tasks arrive on other threads).
  bool wait(double seconds = 5.0);

  Kind kind() const;
  std::string text() const;
  Bytes bytes() const;
  int extra_replies() const;

 private:
  void record(Kind kind, std::string text, Bytes bytes);

  mutable std::mutex mutex_;
  std::condition_variable replied_;
  Kind kind_ = Kind::None;
  std::string text_;
  Bytes bytes_;
  int extra_ = 0;
};

// A call as a page of the own origin in web view `chrome` of window `main` makes it.
CommandCall make_call(std::string name, std::string json_args, std::shared_ptr<RecordingResponder> responder,
                      std::string origin = "tarvix-app://localhost", std::string web_view = "chrome");

}  // namespace tarvix::fake
