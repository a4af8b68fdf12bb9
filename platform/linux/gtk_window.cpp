#include "platform/linux/gtk_window.h"

#include "platform/linux/gtk_shell.h"

namespace tarvix::linux_platform {

namespace {

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->on_state_changed(event->new_window_state);
  return FALSE;
}

void on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->on_configure(allocation->width, allocation->height,
                                                  gtk_widget_get_scale_factor(widget));
}

void on_scale_changed(GObject* widget, GParamSpec*, gpointer self) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(widget), &allocation);
  static_cast<GtkWindowImpl*>(self)->on_configure(allocation.width, allocation.height,
                                                  gtk_widget_get_scale_factor(GTK_WIDGET(widget)));
}

GdkPixbuf* pixbuf_from_png(const std::vector<std::uint8_t>& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

GtkWindowImpl::GtkWindowImpl(GtkShell& shell, const platform::WindowOptions& options)
    : shell_(shell), label_(options.label) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(options.width), static_cast<int>(options.height));
  gtk_window_set_decorated(GTK_WINDOW(window_), options.decorations);
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(options.min_width);
  hints.min_height = static_cast<int>(options.min_height);
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);

  // A GtkLayout places children where we say and asks nothing of the window's size.
  layout_ = gtk_layout_new(nullptr, nullptr);
  // Our own reference: GTK finalizes the window's children when the window is destroyed, and the
  // handlers below are disconnected after that.
  g_object_ref_sink(layout_);
  gtk_container_add(GTK_CONTAINER(window_), layout_);

  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(layout_, "size-allocate", G_CALLBACK(on_size_allocate), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale_changed), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     return static_cast<GtkWindowImpl*>(self)->on_close_requested() ? TRUE : FALSE;
                   }),
                   this);
  // The program ends when its window is gone.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer shell) {
                     static_cast<GtkShell*>(shell)->quit(0);
                   }),
                   &shell_);
  gtk_widget_show_all(window_);
}

GtkWindowImpl::~GtkWindowImpl() {
  if (event_idle_ != 0) g_source_remove(event_idle_);
  web_views_.clear();
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(layout_, this);
  g_object_unref(layout_);
  g_object_unref(window_);
}

bool GtkWindowImpl::on_close_requested() {
  return handler_ && handler_(platform::WindowEvent::CloseRequested) == platform::EventAnswer::CancelClose;
}

void GtkWindowImpl::on_drag_data(GtkSelectionData* data) {
  dragged_paths_.clear();
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      dragged_paths_.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
}

bool GtkWindowImpl::on_drop(GdkDragContext* context, guint time) {
  // Files are ours to open: the web view must not navigate to them.
  if (dragged_paths_.empty() || !drop_handler_) return false;
  gtk_drag_finish(context, TRUE, FALSE, time);
  auto paths = std::move(dragged_paths_);
  dragged_paths_.clear();
  drop_handler_(std::move(paths));
  return true;
}

void GtkWindowImpl::present() {
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_widget_show(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void GtkWindowImpl::on_configure(int width, int height, int scale) {
  const bool resized = width != last_width_ || height != last_height_;
  const bool rescaled = scale != last_scale_;
  last_width_ = width;
  last_height_ = height;
  last_scale_ = scale;
  if (!handler_ || (!resized && !rescaled)) return;
  // GTK ignores size requests changed while it allocates: the handler runs right after.
  pending_scale_event_ = pending_scale_event_ || rescaled;
  if (event_idle_ != 0) return;
  event_idle_ = g_idle_add(
      +[](gpointer self) -> gboolean {
        auto* window = static_cast<GtkWindowImpl*>(self);
        window->event_idle_ = 0;
        if (std::exchange(window->pending_scale_event_, false)) window->handler_(platform::WindowEvent::ScaleChanged);
        window->handler_(platform::WindowEvent::Resized);
        return G_SOURCE_REMOVE;
      },
      this);
}

platform::WebView& GtkWindowImpl::add_web_view(const std::string& label, const std::string& url,
                                               platform::Position position, platform::Size size) {
  // Each view has a web process of its own (55-60 MiB). A view related to the first one would
  // share it, but a web process runs its pages on one thread: a document page that hangs, or a
  // viewer chewing a hostile file, would freeze the bar with it, and the bar must stay answering.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_.web_context(),
                                            "user-content-manager", shell_.content_manager(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (!shell_.hardware_acceleration()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_layout_put(GTK_LAYOUT(layout_), GTK_WIDGET(view), 0, 0);
  // Connected before the web view's own handlers, so a dropped file never becomes a navigation.
  g_signal_connect(view, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                  gpointer self) { static_cast<GtkWindowImpl*>(self)->on_drag_data(data); }),
                   this);
  g_signal_connect(view, "drag-drop",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                  gpointer self) -> gboolean {
                     if (!static_cast<GtkWindowImpl*>(self)->on_drop(context, time)) return FALSE;
                     g_signal_stop_emission_by_name(widget, "drag-drop");
                     return TRUE;
                   }),
                   this);
  // WebKit's own printing prints the screen; the program prints the file through its own dialog.
  g_signal_connect(view, "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer shell) -> gboolean {
                     static_cast<GtkShell*>(shell)->request_print();
                     return TRUE;
                   }),
                   &shell_);
  shell_.watch_page_loads(view);
  auto impl = std::make_unique<GtkWebViewImpl>(shell_, label, view, layout_);
  // A view asked to draw before its page has drawn anything makes the engine wait on this thread,
  // up to half a second, for the page's first picture. A page the program serves cannot draw
  // before its files arrive, and they are served on this very thread: the whole window froze
  // for that half second, at every other start. Such a first page draws outside the window
  // until it has loaded. (Hidden instead, the view would be raised over the others when shown.)
  if (url.starts_with(shell_.own_origin() + "/")) impl->park_until_loaded();
  (void)impl->set_position(position);
  (void)impl->set_size(size);
  gtk_widget_show(GTK_WIDGET(view));
  // No page yet: the caller navigates it when it knows what the view shows first.
  if (!url.empty()) impl->navigate(url);
  web_views_.push_back(std::move(impl));
  return *web_views_.back();
}

platform::WebView* GtkWindowImpl::web_view(const std::string& label) {
  for (auto& view : web_views_) {
    if (view->label() == label) return view.get();
  }
  return nullptr;
}

const GtkWebViewImpl* GtkWindowImpl::find(WebKitWebView* view) const {
  for (const auto& candidate : web_views_) {
    if (candidate->native() == view) return candidate.get();
  }
  return nullptr;
}

Result<platform::Size, platform::PlatformError> GtkWindowImpl::inner_size() const {
  GtkAllocation allocation;
  gtk_widget_get_allocation(layout_, &allocation);
  if (allocation.width <= 1 && allocation.height <= 1) {
    // Not yet allocated: the size the window was asked for.
    gtk_window_get_size(GTK_WINDOW(window_), &allocation.width, &allocation.height);
  }
  const int scale = gtk_widget_get_scale_factor(window_);
  return platform::Size{static_cast<std::uint32_t>(allocation.width * scale),
                        static_cast<std::uint32_t>(allocation.height * scale)};
}

Result<double, platform::PlatformError> GtkWindowImpl::scale_factor() const {
  return static_cast<double>(gtk_widget_get_scale_factor(window_));
}

Result<bool, platform::PlatformError> GtkWindowImpl::is_maximized() const {
  return gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE;
}

Result<Done, platform::PlatformError> GtkWindowImpl::set_fullscreen(bool fullscreen) {
  // The window manager confirms later; the state is ours from now on so that a close request
  // right after leaving fullscreen sees the windowed window.
  fullscreen_ = fullscreen;
  if (fullscreen) {
    gtk_window_fullscreen(GTK_WINDOW(window_));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(window_));
  }
  return Done{};
}

void GtkWindowImpl::set_title(const std::string& title) { gtk_window_set_title(GTK_WINDOW(window_), title.c_str()); }

void GtkWindowImpl::set_icon(const std::vector<std::vector<std::uint8_t>>& png_images) {
  // Decoding the nine sizes takes the main thread 15-40 ms at start, before the first page is
  // asked for: GLib's worker pool decodes them and the window takes them, on the main loop, when
  // they are ready. The window is held weakly, so one closed in the meantime is simply left alone;
  // a decoding still running when the program ends holds nothing up.
  struct Job {
    std::vector<std::vector<std::uint8_t>> png_images;
    GWeakRef window;
    GList* pixbufs = nullptr;
  };
  auto* job = new Job{png_images, {}, nullptr};
  g_weak_ref_init(&job->window, window_);
  GTask* task = g_task_new(nullptr, nullptr, +[](GObject*, GAsyncResult* result, gpointer) {
    auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
    if (auto* window = static_cast<GtkWidget*>(g_weak_ref_get(&job->window))) {
      if (job->pixbufs) gtk_window_set_icon_list(GTK_WINDOW(window), job->pixbufs);
      g_object_unref(window);
    }
  }, nullptr);
  g_task_set_task_data(task, job, +[](gpointer data) {
    auto* job = static_cast<Job*>(data);
    g_list_free_full(job->pixbufs, g_object_unref);
    g_weak_ref_clear(&job->window);
    delete job;
  });
  g_task_run_in_thread(task, +[](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<Job*>(data);
    for (const auto& png : job->png_images) {
      if (GdkPixbuf* pixbuf = pixbuf_from_png(png)) job->pixbufs = g_list_append(job->pixbufs, pixbuf);
    }
    g_task_return_boolean(task, TRUE);
  });
  g_object_unref(task);  // the running task keeps its own reference until its callback has run
}

void GtkWindowImpl::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }

void GtkWindowImpl::toggle_maximize() {
  if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
}

void GtkWindowImpl::close() { gtk_window_close(GTK_WINDOW(window_)); }

void GtkWindowImpl::start_dragging() {
  // The call arrives after the button press that asked for it: take the pointer where it is now.
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
}

GtkWindow* gtk_window_of(platform::Shell& shell, const std::string& label) {
  if (label.empty()) return nullptr;
  auto* window = dynamic_cast<GtkWindowImpl*>(shell.window(label));
  return window ? GTK_WINDOW(window->native()) : nullptr;
}

}  // namespace tarvix::linux_platform
