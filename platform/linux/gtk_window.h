// A GTK window without a fixed layout manager: web views sit in a GtkLayout at the physical
// bounds the core gives them, converted with the window's scale factor.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"
#include "platform/window.h"

namespace tarvix::linux_platform {

class GtkShell;

class GtkWebViewImpl : public platform::WebView {
 public:
  // The shell gives the script that hands an event to the page's listeners, and shows the page's
  // alerts and questions as its own notices; it outlives its views.
  GtkWebViewImpl(GtkShell& shell, std::string label, WebKitWebView* view, GtkWidget* container);
  ~GtkWebViewImpl() override;

  std::string label() const override { return label_; }
  void navigate(const std::string& url) override;
  std::string url() const override;
  Result<Done, platform::PlatformError> set_position(platform::Position position) override;
  Result<Done, platform::PlatformError> set_size(platform::Size size) override;
  Result<platform::Position, platform::PlatformError> position() const override;
  Result<platform::Size, platform::PlatformError> size() const override;
  void evaluate_script(const std::string& script) override;
  void emit(const std::string& event, const std::string& payload_json) override;
  Result<Done, platform::PlatformError> focus() override;
  void set_key_handler(std::function<bool(const platform::KeyPress&)> handler) override {
    key_handler_ = std::move(handler);
  }
  void set_navigation_handler(std::function<bool(const platform::NavigationRequest&)> handler) override {
    navigation_handler_ = std::move(handler);
  }
  void set_new_window_handler(std::function<void(const platform::NavigationRequest&)> handler) override {
    new_window_handler_ = std::move(handler);
  }
  void set_process_end_handler(std::function<void(platform::ProcessEnd)> handler) override {
    process_end_handler_ = std::move(handler);
  }

  WebKitWebView* native() const { return view_; }
  // Keeps the view outside the window until the page it is loading has finished (or failed, or
  // its process ended); its position is the one asked for all along. For a first page served by
  // the program itself: see add_web_view.
  void park_until_loaded();
  // Called by the web view's signal handlers.
  bool on_key_press(GdkEventKey* event);
  bool on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_create(WebKitNavigationAction* action);
  void on_process_terminated(WebKitWebProcessTerminationReason reason);
  bool on_script_dialog(WebKitScriptDialog* dialog);
  void on_load_finished();

 private:
  int scale() const;
  // Moves the view to its position, or outside the window while it is parked.
  void place();

  GtkShell& shell_;
  std::string label_;
  WebKitWebView* view_;
  GtkWidget* container_;
  platform::Position position_;
  platform::Size size_;
  bool parked_ = false;
  std::function<bool(const platform::KeyPress&)> key_handler_;
  std::function<bool(const platform::NavigationRequest&)> navigation_handler_;
  std::function<void(platform::ProcessEnd)> process_end_handler_;
  std::function<std::string(std::string_view, std::string_view)> event_script_;

 public:
  std::string last_url_;  // the last URL the engine reported, kept when its process ends
  std::function<void(const platform::NavigationRequest&)> new_window_handler_;
};

class GtkWindowImpl : public platform::Window {
 public:
  GtkWindowImpl(GtkShell& shell, const platform::WindowOptions& options);
  ~GtkWindowImpl() override;

  std::string label() const override { return label_; }
  platform::WebView& add_web_view(const std::string& label, const std::string& url, platform::Position position,
                                  platform::Size size) override;
  platform::WebView* web_view(const std::string& label) override;
  Result<platform::Size, platform::PlatformError> inner_size() const override;
  Result<double, platform::PlatformError> scale_factor() const override;
  Result<bool, platform::PlatformError> is_fullscreen() const override { return fullscreen_; }
  Result<bool, platform::PlatformError> is_maximized() const override;
  Result<Done, platform::PlatformError> set_fullscreen(bool fullscreen) override;
  void set_title(const std::string& title) override;
  void set_icon(const std::vector<std::vector<std::uint8_t>>& png_images) override;
  void minimize() override;
  void toggle_maximize() override;
  void close() override;
  void start_dragging() override;
  void set_event_handler(std::function<platform::EventAnswer(platform::WindowEvent)> handler) override {
    handler_ = std::move(handler);
  }
  void set_file_drop_handler(std::function<void(std::vector<std::string>)> handler) override {
    drop_handler_ = std::move(handler);
  }
  void present() override;

  // Called by GTK signal handlers.
  bool on_close_requested();
  void on_drag_data(GtkSelectionData* data);
  bool on_drop(GdkDragContext* context, guint time);

  GtkWindowImpl* self() { return this; }
  const GtkWebViewImpl* find(WebKitWebView* view) const;
  GtkWidget* native() const { return window_; }
  // Called by GTK signal handlers.
  void on_state_changed(GdkWindowState state) { fullscreen_ = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0; }
  void on_configure(int width, int height, int scale);

 private:
  GtkShell& shell_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  GtkWidget* layout_ = nullptr;
  bool fullscreen_ = false;
  int last_width_ = 0;
  int last_height_ = 0;
  int last_scale_ = 0;
  guint event_idle_ = 0;
  bool pending_scale_event_ = false;
  std::function<platform::EventAnswer(platform::WindowEvent)> handler_;
  std::function<void(std::vector<std::string>)> drop_handler_;
  std::vector<std::string> dragged_paths_;
  std::vector<std::unique_ptr<GtkWebViewImpl>> web_views_;
};

// The GTK window behind a window label, as dialogs take their parent; none for an empty or
// unknown label.
GtkWindow* gtk_window_of(platform::Shell& shell, const std::string& label);

}  // namespace tarvix::linux_platform
