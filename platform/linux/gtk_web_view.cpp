#include <cmath>

#include "platform/linux/gtk_window.h"
#include "shell/page_interface.h"

namespace tarvix::linux_platform {

namespace {

int to_logical(std::int64_t physical, int scale) {
  return static_cast<int>(std::lround(static_cast<double>(physical) / std::max(scale, 1)));
}

}  // namespace

GtkWebViewImpl::GtkWebViewImpl(std::string label, WebKitWebView* view, GtkWidget* container)
    : label_(std::move(label)), view_(view), container_(container) {
  g_object_ref_sink(view_);
}

GtkWebViewImpl::~GtkWebViewImpl() { g_object_unref(view_); }

int GtkWebViewImpl::scale() const { return gtk_widget_get_scale_factor(container_); }

void GtkWebViewImpl::navigate(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

std::string GtkWebViewImpl::url() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

Result<Done, platform::PlatformError> GtkWebViewImpl::set_position(platform::Position position) {
  position_ = position;
  gtk_layout_move(GTK_LAYOUT(container_), GTK_WIDGET(view_), to_logical(position.x, scale()),
                  to_logical(position.y, scale()));
  return Done{};
}

Result<Done, platform::PlatformError> GtkWebViewImpl::set_size(platform::Size size) {
  size_ = size;
  // A zero size hides nothing in GTK; keep the view at least one pixel and let the layout clip it.
  gtk_widget_set_size_request(GTK_WIDGET(view_), std::max(1, to_logical(size.width, scale())),
                              std::max(1, to_logical(size.height, scale())));
  gtk_widget_set_visible(GTK_WIDGET(view_), size.width > 0 && size.height > 0);
  return Done{};
}

Result<platform::Position, platform::PlatformError> GtkWebViewImpl::position() const {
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
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkWebViewImpl::emit(const std::string& event, const std::string& payload_json) {
  evaluate_script(shell::event_script(event, payload_json));
}

}  // namespace tarvix::linux_platform
