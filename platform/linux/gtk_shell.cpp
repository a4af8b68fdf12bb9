#include "platform/linux/gtk_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <clocale>
#include <string_view>
#include <thread>

#include "platform/linux/gtk_window.h"
#include "platform/linux/notices.h"
#include "platform/linux/popup_menu.h"
#include "platform/linux/toolkit_language.h"
#include "platform/linux/viewer_frame.h"
#include "platform/linux/window_state.h"

namespace tarvix::linux_platform {

namespace {

std::thread::id main_thread_id;

gboolean run_posted(gpointer data) {
  std::unique_ptr<platform::Closure> closure(static_cast<platform::Closure*>(data));
  (*closure)();
  return G_SOURCE_REMOVE;
}

// What a timer's source carries: the shell outlives every source (it removes them when it goes).
struct TimerTarget {
  GtkShell* shell;
  std::uint64_t id;
};

gboolean run_timer(gpointer data) {
  const auto* target = static_cast<const TimerTarget*>(data);
  target->shell->fire_timer(target->id);
  return G_SOURCE_REMOVE;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer shell) {
  static_cast<GtkShell*>(shell)->handle_scheme_request(request);
}

// A web process showing a large document in the built-in viewer or the editing viewer stays
// under 300 MiB (pages are rendered a few at a time); a hostile file can make the viewer build
// tables without end and take every byte of the machine. The limit is three to four times the
// heavy normal case; past it the engine stops the process and the view reports it.
constexpr guint kWebProcessMemoryLimitMiB = 1024;
// The engine frees its caches from a third of the limit, harder from a half, and stops the
// process at the limit. It looks every half second: a runaway page grows by a few hundred MiB
// between two looks, not by gigabytes as with the engine's default of 30 seconds.
constexpr gdouble kConservativeThreshold = 0.33;
constexpr gdouble kStrictThreshold = 0.5;
constexpr gdouble kKillThreshold = 1.0;
constexpr gdouble kPollIntervalSeconds = 0.5;

// Under a Japanese, Chinese or Korean locale GTK 3 takes its XIM input module when nothing else
// chose one. With no input-method server running, the web views then stop painting while text is
// typed into them (the page has the text, the screen never shows it), as a Japanese desktop
// without an input-method program has it. When neither GTK_IM_MODULE, the desktop's settings nor
// XMODIFIERS name an input method, the program takes GTK's simple module, the one GTK gives every
// other locale and GTK 4 gives all of them; a desktop that names one keeps it. Delete with the
// move to GTK 4.
void choose_input_module() {
  if (const char* chosen = g_getenv("GTK_IM_MODULE"); chosen && *chosen) return;
  if (const char* modifiers = g_getenv("XMODIFIERS")) {
    const std::string_view named(modifiers);
    const auto at = named.find("@im=");
    if (at != std::string_view::npos && named.substr(at + 4) != "none" && named.size() > at + 4) return;
  }
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  gchar* module = nullptr;
  g_object_get(settings, "gtk-im-module", &module, nullptr);
  const bool desktop_chose = module && *module;
  g_free(module);
  if (!desktop_chose) g_object_set(settings, "gtk-im-module", "gtk-im-context-simple", nullptr);
}

WebKitWebContext* new_web_context() {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, kWebProcessMemoryLimitMiB);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, kConservativeThreshold);
  webkit_memory_pressure_settings_set_strict_threshold(memory, kStrictThreshold);
  webkit_memory_pressure_settings_set_kill_threshold(memory, kKillThreshold);
  webkit_memory_pressure_settings_set_poll_interval(memory, kPollIntervalSeconds);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  return context;
}

}  // namespace

GtkShell::GtkShell(int& argc, char**& argv, std::string scheme, std::string host, platform::ProgramValues program)
    : scheme_(std::move(scheme)), host_(std::move(host)), program_(std::move(program)),
      notice_queue_(make_notice_queue()) {
  gtk_init(&argc, &argv);
  // gtk_init took the whole locale from the desktop. Numbers in copies, content and the journal
  // are written without the locale anyway; keeping LC_NUMERIC at "C" guards any library call
  // that still reads it (qpdf reads reals with atof). setlocale is process-wide and no thread of
  // ours sets its own locale, so this covers every thread. Messages and dates keep the desktop's.
  std::setlocale(LC_NUMERIC, "C");
  choose_input_module();
  main_thread_id = std::this_thread::get_id();
  context_ = new_web_context();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme_.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme_.c_str());
  // Only pages of the scheme itself may request its URLs. A foreign page (a file: page, the built-in
  // viewer's frame) is stopped by its own web process: the engine hands a request's whole body to
  // this process before the handler can see who sent it, so a refusal here would come after the
  // memory is spent.
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme_.c_str());
  webkit_web_context_register_uri_scheme(context_, scheme_.c_str(), on_scheme_request, this, nullptr);
  content_manager_ = webkit_user_content_manager_new();
  viewer_frame_ = std::make_unique<GtkViewerFrame>(*this);
  popup_menus_ = std::make_unique<GtkPopupMenus>(*this);
}

GtkShell::~GtkShell() {
  // Nothing may fire on what this shell's closures hold once the shell is gone.
  std::map<std::uint64_t, PendingTimer> pending;
  {
    std::lock_guard lock(timers_mutex_);
    pending.swap(timers_);
    for (auto& [id, timer] : pending) {
      g_source_destroy(timer.source);
      g_source_unref(timer.source);
    }
  }
  pending.clear();
  windows_.clear();
  viewer_frame_.reset();
  g_object_unref(content_manager_);
  g_object_unref(context_);
}

bool GtkShell::post_to_main_loop(platform::Closure closure) {
  if (loop_ended_) return false;
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new platform::Closure(std::move(closure)), nullptr);
  return true;
}

platform::TimerId GtkShell::post_after(std::chrono::milliseconds delay, platform::Closure closure) {
  if (loop_ended_) return platform::TimerId::None;
  const auto milliseconds = static_cast<guint>(std::clamp<std::int64_t>(delay.count(), 0, G_MAXUINT));
  std::lock_guard lock(timers_mutex_);
  static std::atomic<std::uint64_t> last_timer{0};
  const std::uint64_t id = ++last_timer;
  GSource* source = g_timeout_source_new(milliseconds);
  g_source_set_callback(source, run_timer, new TimerTarget{this, id},
                        [](gpointer data) { delete static_cast<TimerTarget*>(data); });
  timers_.emplace(id, PendingTimer{source, std::move(closure)});
  // Attached under the lock: the timer cannot reach fire_timer before it is listed.
  g_source_attach(source, nullptr);
  return static_cast<platform::TimerId>(id);
}

void GtkShell::cancel_timer(platform::TimerId id) {
  platform::Closure dropped;  // destroyed outside the lock: what it holds may cancel timers of its own
  std::lock_guard lock(timers_mutex_);
  auto found = timers_.find(static_cast<std::uint64_t>(id));
  if (found == timers_.end()) return;
  g_source_destroy(found->second.source);
  g_source_unref(found->second.source);
  dropped = std::move(found->second.closure);
  timers_.erase(found);
}

void GtkShell::fire_timer(std::uint64_t id) {
  platform::Closure closure;
  {
    std::lock_guard lock(timers_mutex_);
    auto found = timers_.find(id);
    if (found == timers_.end()) return;
    g_source_unref(found->second.source);
    closure = std::move(found->second.closure);
    timers_.erase(found);
  }
  closure();
}

platform::ViewerFrame* GtkShell::viewer_frame() { return viewer_frame_.get(); }

bool GtkShell::on_main_thread() const { return std::this_thread::get_id() == main_thread_id; }

std::string GtkShell::own_origin() const { return scheme_ + "://" + host_; }

void GtkShell::set_page_server(std::function<platform::PageResponse(const std::string&)> server) {
  page_server_ = std::move(server);
}

void GtkShell::set_command_handler(std::function<void(platform::CommandCall)> handler) {
  command_handler_ = std::move(handler);
}

void GtkShell::add_page_script(platform::PageScript script) {
  // Only pages of the own origin get the program's scripts.
  const std::string pattern = scheme_ + "://" + host_ + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* user_script = webkit_user_script_new(
      script.source.c_str(),
      script.all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_manager_, user_script);
  webkit_user_script_unref(user_script);
}

std::vector<std::string> GtkShell::user_locale_names() const {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); name && *name; ++name) names.emplace_back(*name);
  return names;
}

void GtkShell::set_web_engine_options(const platform::WebEngineOptions& options) {
  engine_options_ = options;
  const char* languages[] = {options.language.c_str(), nullptr};
  if (!options.language.empty()) webkit_web_context_set_preferred_languages(context_, languages);
}

void GtkShell::set_toolkit_language(const platform::ToolkitLanguage& language) {
  speak_toolkit_language(language.languages, language.right_to_left);
}

void GtkShell::set_page_load_handler(std::function<void(const platform::PageLoad&)> handler) {
  page_load_handler_ = std::move(handler);
}

void GtkShell::watch_page_loads(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer shell) {
                     if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_FINISHED) {
                       static_cast<GtkShell*>(shell)->report_page_load(v, event == WEBKIT_LOAD_FINISHED);
                     }
                   }),
                   this);
}

void GtkShell::report_page_load(WebKitWebView* view, bool finished) {
  platform::PageLoad load;
  if (!page_load_handler_ || !labels_of(view, load.window_label, load.web_view_label)) return;
  load.finished = finished;
  const char* uri = webkit_web_view_get_uri(view);
  load.url = uri ? uri : "";
  page_load_handler_(load);
}

platform::Window& GtkShell::create_window(const platform::WindowOptions& options) {
  windows_.push_back(std::make_unique<GtkWindowImpl>(*this, options));
  if (window_state_) {
    keep_window_state(windows_.back()->native(), options.label, window_state_, {options.min_width, options.min_height});
  }
  return *windows_.back();
}

platform::Window* GtkShell::window(const std::string& label) {
  for (auto& window : windows_) {
    if (window->label() == label) return window.get();
  }
  return nullptr;
}

bool GtkShell::labels_of(WebKitWebView* view, std::string& window_label, std::string& web_view_label) const {
  for (const auto& window : windows_) {
    if (const GtkWebViewImpl* found = window->find(view)) {
      window_label = window->label();
      web_view_label = found->label();
      return true;
    }
  }
  return false;
}

void GtkShell::request_print() {
  // Outside the page's own call and the signal emission that brought the request.
  if (print_request_handler_) post_to_main_loop([this] { if (print_request_handler_) print_request_handler_(); });
}

int GtkShell::run(platform::Closure on_start) {
  if (on_start) post_to_main_loop(std::move(on_start));
  gtk_main();
  loop_ended_ = true;
  return exit_code_;
}

void GtkShell::quit(int exit_code) {
  exit_code_ = exit_code;
  loop_ended_ = true;
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace tarvix::linux_platform
