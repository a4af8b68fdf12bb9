// The desktop shell on GTK 3 and WebKitGTK: the main loop, windows, the program's own URI scheme
// (pages and command calls) and the scripts injected into pages.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services.h"
#include "platform/shell.h"
#include "platform/popup_menu.h"
#include "platform/program_values.h"
#include "platform/viewer_frame.h"

typedef struct _GSource GSource;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebView WebKitWebView;

namespace tarvix::linux_platform {

class GtkWindowImpl;
class GtkViewerFrame;
struct NoticeQueue;

class GtkShell : public platform::Shell, public platform::ViewerFrameSource, public platform::PopupMenuSource {
 public:
  // `scheme` and `host` make the own origin; GTK is initialised here. `program` gives the page
  // protocol and the embedded scripts; without it no page reaches the program's commands.
  GtkShell(int& argc, char**& argv, std::string scheme, std::string host, platform::ProgramValues program = {});
  ~GtkShell() override;

  bool post_to_main_loop(platform::Closure closure) override;
  bool on_main_thread() const override;
  platform::TimerId post_after(std::chrono::milliseconds delay, platform::Closure closure) override;
  void cancel_timer(platform::TimerId id) override;
  std::string own_origin() const override;
  void set_page_server(std::function<platform::PageResponse(const std::string&)> server) override;
  void set_command_handler(std::function<void(platform::CommandCall)> handler) override;
  void set_command_body_limit(std::function<std::optional<std::size_t>(const platform::CommandCall&)> limit) override {
    body_limit_ = std::move(limit);
  }
  void add_page_script(platform::PageScript script) override;
  std::vector<std::string> user_locale_names() const override;
  void set_web_engine_options(const platform::WebEngineOptions& options) override;
  void set_toolkit_language(const platform::ToolkitLanguage& language) override;
  void set_page_load_handler(std::function<void(const platform::PageLoad&)> handler) override;
  platform::Window& create_window(const platform::WindowOptions& options) override;
  platform::Window* window(const std::string& label) override;
  int run(platform::Closure on_start) override;
  void quit(int exit_code) override;
  platform::ViewerFrame* viewer_frame() override;
  platform::PopupMenus* popup_menus() override { return popup_menus_.get(); }

  // Used by the windows and the scheme handler.
  WebKitWebContext* web_context() const { return context_; }
  const platform::ProgramValues& program() const { return program_; }
  WebKitUserContentManager* content_manager() const { return content_manager_; }
  void handle_scheme_request(WebKitURISchemeRequest* request);
  // The labels of the window and web view that hold `view`, if it is one of ours.
  bool labels_of(WebKitWebView* view, std::string& window_label, std::string& web_view_label) const;
  void watch_page_loads(WebKitWebView* view);
  void report_page_load(WebKitWebView* view, bool finished);
  bool hardware_acceleration() const { return engine_options_.hardware_acceleration; }
  // The boxes of the pages (their alerts and questions), shown one at a time.
  const std::shared_ptr<NoticeQueue>& notice_queue() const { return notice_queue_; }
  // Windows created afterwards get their size, position and maximized state kept in `store`.
  void set_window_state_store(std::shared_ptr<platform::WindowStateStore> store) { window_state_ = std::move(store); }
  // A web view or the built-in viewer asked to print; the handler runs later on the main loop.
  void set_print_request_handler(std::function<void()> handler) { print_request_handler_ = std::move(handler); }
  void request_print();
  // The main loop reached timer `id`: runs its closure unless it was cancelled meanwhile.
  void fire_timer(std::uint64_t id);

 private:
  struct PendingTimer {
    GSource* source;  // our own reference, so that cancelling a timer that has just run is safe
    platform::Closure closure;
  };

  std::string scheme_;
  std::string host_;
  platform::ProgramValues program_;
  std::shared_ptr<NoticeQueue> notice_queue_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  std::function<platform::PageResponse(const std::string&)> page_server_;
  std::function<void(platform::CommandCall)> command_handler_;
  std::function<std::optional<std::size_t>(const platform::CommandCall&)> body_limit_;
  std::function<void(const platform::PageLoad&)> page_load_handler_;
  platform::WebEngineOptions engine_options_;
  std::shared_ptr<platform::WindowStateStore> window_state_;
  std::function<void()> print_request_handler_;
  std::vector<std::unique_ptr<GtkWindowImpl>> windows_;
  std::unique_ptr<GtkViewerFrame> viewer_frame_;
  std::unique_ptr<platform::PopupMenus> popup_menus_;
  std::atomic<bool> loop_ended_{false};
  std::mutex timers_mutex_;
  std::map<std::uint64_t, PendingTimer> timers_;
  int exit_code_ = 0;
};

}  // namespace tarvix::linux_platform
