// The desktop framework as the core sees it: the event loop, windows, the program's own origin
// (pages and commands), scripts injected into pages, and events sent to a page.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "platform/window.h"

namespace tarvix::platform {

using Closure = std::function<void()>;

// Names a timer of `Shell::post_after`; `None` names no timer. No two timers of a process share a
// name, so a name kept past its shell's end can never cancel another shell's timer.
enum class TimerId : std::uint64_t { None = 0 };

// What the web engine is told before the first web view exists.
struct WebEngineOptions {
  std::string language;       // e.g. "fr", "en-US"
  bool hardware_acceleration = false;
};

// The interface language as the toolkit is told it, for its own words (dialog buttons, the file
// chooser's labels) and the direction of its widgets.
struct ToolkitLanguage {
  std::string languages;  // a gettext language list, e.g. "pt_BR", "ar"
  bool right_to_left = false;
};

// A page of a web view started or finished loading.
struct PageLoad {
  std::string window_label;
  std::string web_view_label;
  bool finished = false;
  std::string url;
};

struct PageScript {
  std::string source;
  bool all_frames = false;  // false: top frame only
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Runs `closure` on the main thread later; false when the event loop has ended.
  virtual bool post_to_main_loop(Closure closure) = 0;
  virtual bool on_main_thread() const = 0;
  // Runs `closure` on the main thread once `delay` has passed, unless `cancel_timer` comes first.
  // Callable from any thread. `None` when the event loop has ended. Timers still pending when the
  // shell goes never run, so a closure may hold what lives as long as the shell.
  virtual TimerId post_after(std::chrono::milliseconds delay, Closure closure) = 0;
  // The timer will not run. Nothing happens when it has run already, or for `None`.
  virtual void cancel_timer(TimerId id) = 0;

  // The origin under which pages and commands are served, e.g. "tarvix-app://localhost".
  virtual std::string own_origin() const = 0;
  // Answers page requests of the own origin; `path` is the URL path ("/index.html").
  virtual void set_page_server(std::function<PageResponse(const std::string& path)> server) = 0;
  // Receives every command call, on the main thread.
  virtual void set_command_handler(std::function<void(CommandCall)> handler) = 0;
  // Decides, before any of a call's body is read, how many body bytes it may bring (the call's
  // body is still empty then). nullopt: the call is handed over without reading its body at all.
  // Platforms that receive calls whole may ignore it.
  virtual void set_command_body_limit(std::function<std::optional<std::size_t>(const CommandCall&)> limit) {
    (void)limit;
  }
  // Scripts run at document start in every page of every web view created afterwards.
  virtual void add_page_script(PageScript script) = 0;

  // The user's locale names, best first, as the C library lists them ("fr_FR.UTF-8", "C").
  virtual std::vector<std::string> user_locale_names() const = 0;
  virtual void set_web_engine_options(const WebEngineOptions& options) = 0;
  // Before any dialog: the interface language may differ from the desktop's.
  virtual void set_toolkit_language(const ToolkitLanguage& language) = 0;
  // Receives the load events of every web view, on the main thread.
  virtual void set_page_load_handler(std::function<void(const PageLoad&)> handler) = 0;

  virtual Window& create_window(const WindowOptions& options) = 0;
  virtual Window* window(const std::string& label) = 0;

  // Runs the event loop until quit(); `on_start` runs once on the main thread when it starts.
  virtual int run(Closure on_start) = 0;
  virtual void quit(int exit_code) = 0;
};

}  // namespace tarvix::platform
