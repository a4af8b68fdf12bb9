#include <cmath>
#include <memory>
#include <utility>

#include "base/internal_texts.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/gtk_window.h"
#include "platform/linux/notices.h"
#include "platform/linux/toolkit_language.h"

namespace tarvix::linux_platform {

namespace {

int to_logical(std::int64_t physical, int scale) {
  return static_cast<int>(std::lround(static_cast<double>(physical) / std::max(scale, 1)));
}

// The unshifted keysym of the key in each layout group, first group first.
std::vector<std::uint32_t> layout_keysyms(GtkWidget* widget, guint16 keycode) {
  std::vector<std::uint32_t> keysyms;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(widget));
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint count = 0;
  if (!keymap || !gdk_keymap_get_entries_for_keycode(keymap, keycode, &keys, &keyvals, &count)) return keysyms;
  gint last_group = 0;
  for (gint i = 0; i < count; ++i) last_group = std::max(last_group, keys[i].group);
  for (gint group = 0; group <= last_group; ++group) {
    for (gint i = 0; i < count; ++i) {
      if (keys[i].group == group && keys[i].level == 0) keysyms.push_back(keyvals[i]);
    }
  }
  g_free(keys);
  g_free(keyvals);
  return keysyms;
}

platform::NavigationRequest navigation_request(WebKitNavigationAction* action) {
  platform::NavigationRequest request;
  WebKitURIRequest* uri_request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = uri_request ? webkit_uri_request_get_uri(uri_request) : nullptr;
  request.url = uri ? uri : "";
  request.user_gesture = action && webkit_navigation_action_is_user_gesture(action);
  return request;
}

// The engine's dialog, held until the user answers. Let go unanswered (a question dropped with
// the queue), the engine closes it as refused.
using HeldScriptDialog = std::shared_ptr<WebKitScriptDialog>;

HeldScriptDialog hold(WebKitScriptDialog* dialog) {
  return HeldScriptDialog(webkit_script_dialog_ref(dialog), webkit_script_dialog_unref);
}

}  // namespace

GtkWebViewImpl::GtkWebViewImpl(GtkShell& shell, std::string label, WebKitWebView* view, GtkWidget* container)
    : shell_(shell),
      label_(std::move(label)),
      view_(view),
      container_(container),
      event_script_(shell.program().event_script) {
  g_object_ref_sink(view_);
  // Connected before the web view's own handlers: a key we take never reaches the page.
  g_signal_connect(view_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                     return static_cast<GtkWebViewImpl*>(self)->on_key_press(event) ? TRUE : FALSE;
                   }),
                   this);
  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) -> gboolean {
                     return static_cast<GtkWebViewImpl*>(self)->on_decide_policy(decision, type) ? TRUE : FALSE;
                   }),
                   this);
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer self) -> GtkWidget* {
                     static_cast<GtkWebViewImpl*>(self)->on_create(action);
                     return nullptr;
                   }),
                   this);
  // The engine forgets the page's URL when its process ends; the view still names what it showed.
  g_signal_connect(view_, "notify::uri", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer self) {
                     if (const char* uri = webkit_web_view_get_uri(view); uri && *uri) {
                       static_cast<GtkWebViewImpl*>(self)->last_url_ = uri;
                     }
                   }),
                   this);
  // Without this the engine shows its own box, titled "JavaScript - <page address>", in its style.
  g_signal_connect(view_, "script-dialog",
                   G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) -> gboolean {
                     return static_cast<GtkWebViewImpl*>(self)->on_script_dialog(dialog) ? TRUE : FALSE;
                   }),
                   this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     static_cast<GtkWebViewImpl*>(self)->on_process_terminated(reason);
                   }),
                   this);
  // A failed load ends with a finished one too.
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkWebViewImpl*>(self)->on_load_finished();
                   }),
                   this);
}

GtkWebViewImpl::~GtkWebViewImpl() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
}

bool GtkWebViewImpl::on_key_press(GdkEventKey* event) {
  if (!key_handler_) return false;
  platform::KeyPress key;
  key.keysym = event->keyval;
  key.hardware_keycode = event->hardware_keycode;
  key.layout_keysyms = layout_keysyms(GTK_WIDGET(view_), event->hardware_keycode);
  key.control = (event->state & GDK_CONTROL_MASK) != 0;
  key.shift = (event->state & GDK_SHIFT_MASK) != 0;
  key.alt = (event->state & GDK_MOD1_MASK) != 0;
  return key_handler_(key);
}

bool GtkWebViewImpl::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  const platform::NavigationRequest request =
      navigation_request(webkit_navigation_policy_decision_get_navigation_action(navigation));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (!new_window_handler_) return false;
    webkit_policy_decision_ignore(decision);
    new_window_handler_(request);
    return true;
  }
  if (!navigation_handler_) return false;
  if (navigation_handler_(request)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return true;
}

void GtkWebViewImpl::on_create(WebKitNavigationAction* action) {
  if (new_window_handler_) new_window_handler_(navigation_request(action));
}

void GtkWebViewImpl::park_until_loaded() {
  parked_ = true;
  place();
}

void GtkWebViewImpl::on_load_finished() {
  if (!std::exchange(parked_, false)) return;
  place();
}

void GtkWebViewImpl::place() {
  if (!parked_) {
    gtk_layout_move(GTK_LAYOUT(container_), GTK_WIDGET(view_), to_logical(position_.x, scale()),
                    to_logical(position_.y, scale()));
    return;
  }
  // Left of the window by its whole width: shown and drawing, but never on the screen.
  gtk_layout_move(GTK_LAYOUT(container_), GTK_WIDGET(view_), -to_logical(size_.width, scale()) - 64, 0);
}

void GtkWebViewImpl::on_process_terminated(WebKitWebProcessTerminationReason reason) {
  // Whatever the page had loaded, the view shows what comes next (the program's error page).
  if (std::exchange(parked_, false)) place();
  if (!process_end_handler_) return;
  platform::ProcessEnd end = platform::ProcessEnd::Other;
  if (reason == WEBKIT_WEB_PROCESS_CRASHED) end = platform::ProcessEnd::Crashed;
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) end = platform::ProcessEnd::MemoryLimit;
  // The handler navigates; not from inside the engine's own notification.
  auto handler = process_end_handler_;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* call = static_cast<std::function<void()>*>(data);
        (*call)();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>([handler, end] { handler(end); }),
      +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool GtkWebViewImpl::on_script_dialog(WebKitScriptDialog* dialog) {
  // Only the program's own pages run scripts in its views (a document's scripts do not run), so
  // the text is the program's; it is still shown as plain text, without markup.
  const char* message = webkit_script_dialog_get_message(dialog);
  const std::string text = message ? message : "";
  const std::string& title = shell_.program().product_name;
  // The question's answer reaches the page when the user gives it, from the main loop: the
  // engine waits for it without a loop of its own.
  auto answer = [dialog] {
    return [held = hold(dialog)](bool confirmed) {
      webkit_script_dialog_confirm_set_confirmed(held.get(), confirmed ? TRUE : FALSE);
      webkit_script_dialog_close(held.get());
    };
  };
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      // Closed on return: the page goes on at once, as every caller of a notice does. A page held
      // in its alert would also hold the program's own navigation of it until the box is read.
      queue_notice(shell_.notice_queue(), &shell_, platform::NoticeKind::Warning, title, text);
      return true;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      queue_notice(shell_.notice_queue(), &shell_, platform::NoticeKind::Warning, title, text,
                   NoticeQuestion{toolkit_word("_OK"), toolkit_word("_Cancel"), true, answer()});
      return true;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      // The editing page asks only when it is left by a navigation of its own (a reload) while it
      // holds annotations: when the program leaves it, the page has settled unsaved work with the
      // program's own question and stays silent. Staying keeps the work, so it is the default.
      // A page's own text is not shown for this question; the engine's words are.
      queue_notice(shell_.notice_queue(), &shell_, platform::NoticeKind::Warning, title,
                   engine_word("Are you sure you want to leave this page?"),
                   NoticeQuestion{engine_word("Leave Page"), engine_word("Stay on Page"), false, answer()});
      return true;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // No page of ours asks for a text: refused, as if cancelled (the page gets null).
      return true;
  }
  return true;
}

Result<Done, platform::PlatformError> GtkWebViewImpl::focus() {
  if (!gtk_widget_get_visible(GTK_WIDGET(view_))) {
    return fail(platform::PlatformError{std::string(texts::kViewNotShown), 0x80004005});
  }
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return Done{};
}

int GtkWebViewImpl::scale() const { return gtk_widget_get_scale_factor(container_); }

void GtkWebViewImpl::navigate(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

std::string GtkWebViewImpl::url() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && *uri ? uri : last_url_;
}

Result<Done, platform::PlatformError> GtkWebViewImpl::set_position(platform::Position position) {
  position_ = position;
  place();
  return Done{};
}

Result<Done, platform::PlatformError> GtkWebViewImpl::set_size(platform::Size size) {
  size_ = size;
  // A zero size hides nothing in GTK; keep the view at least one pixel and let the layout clip it.
  gtk_widget_set_size_request(GTK_WIDGET(view_), std::max(1, to_logical(size.width, scale())),
                              std::max(1, to_logical(size.height, scale())));
  gtk_widget_set_visible(GTK_WIDGET(view_), size.width > 0 && size.height > 0);
  if (parked_) place();
  return Done{};
}

Result<platform::Position, platform::PlatformError> GtkWebViewImpl::position() const {
  // Parked, it is where it will be once its page has loaded.
  if (parked_) return position_;
  int x = 0;
  int y = 0;
  gtk_container_child_get(GTK_CONTAINER(container_), GTK_WIDGET(view_), "x", &x, "y", &y, nullptr);
  return platform::Position{x * scale(), y * scale()};
}

Result<platform::Size, platform::PlatformError> GtkWebViewImpl::size() const {
  if (!gtk_widget_get_visible(GTK_WIDGET(view_))) return platform::Size{size_.width, 0};
  int width = 0;
  int height = 0;
  gtk_widget_get_size_request(GTK_WIDGET(view_), &width, &height);
  return platform::Size{static_cast<std::uint32_t>(width * scale()), static_cast<std::uint32_t>(height * scale())};
}

void GtkWebViewImpl::evaluate_script(const std::string& script) {
  // A view never navigated has no page to run it, and evaluating would start its web process
  // before the page it waits for (the bar at start-up).
  if (webkit_web_view_get_uri(view_) == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkWebViewImpl::emit(const std::string& event, const std::string& payload_json) {
  if (event_script_) evaluate_script(event_script_(event, payload_json));
}

}  // namespace tarvix::linux_platform
