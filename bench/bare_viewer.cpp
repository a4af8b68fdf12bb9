// A bare web view loading one PDF in WebKit's built-in viewer: the floor the program's own opening
// time is measured against. Prints "chargé en <ms> ms" at the end of the load, then, when the viewer
// reports it, "première page rendue en <ms> ms" (the load ends before any page is painted), and exits.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Runs inside the viewer's own frame, the only place that sees PDFViewerApplication.
constexpr const char* kRenderWatch = R"js(
(() => {
  if (location.protocol !== 'webkit-pdfjs-viewer:') return;
  let told = false;
  const watch = () => {
    const app = window.PDFViewerApplication;
    if (!app || !app.eventBus) { setTimeout(watch, 2); return; }
    app.eventBus.on('pagerendered', () => {
      if (told) return;
      told = true;
      window.webkit.messageHandlers.tarvixBench.postMessage('rendered');
    });
  };
  watch();
})();
)js";

constexpr guint kRenderWaitMs = 30000;

struct Run {
  std::chrono::steady_clock::time_point requested;
  bool loaded = false;
  bool rendered = false;
  int status = 1;
};

long long elapsed_ms(const Run& run) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - run.requested)
      .count();
}

void finish_when_done(Run& run) {
  if (run.loaded && run.rendered) gtk_main_quit();
}

void on_rendered(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (run->rendered) return;
  run->rendered = true;
  std::printf("première page rendue en %lld ms\n", elapsed_ms(*run));
  std::fflush(stdout);
  finish_when_done(*run);
}

gboolean on_render_timeout(gpointer) {
  std::fprintf(stderr, "aucune page rendue\n");
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* run = static_cast<Run*>(data);
  std::printf("chargé en %lld ms : %s\n", elapsed_ms(*run), webkit_web_view_get_uri(view));
  std::fflush(stdout);
  run->loaded = true;
  run->status = 0;
  g_timeout_add(kRenderWaitMs, on_render_timeout, nullptr);
  finish_when_done(*run);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  std::fprintf(stderr, "échec du chargement de %s : %s\n", uri, error->message);
  gtk_main_quit();
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_viewer <absolute path of a PDF>\n");
    return 2;
  }
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(argv[1], nullptr, &error);
  if (uri == nullptr) {
    std::fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
    return 2;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 900);
  Run run;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_script(
      content, webkit_user_script_new(kRenderWatch, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr));
  g_signal_connect(content, "script-message-received::tarvixBench", G_CALLBACK(on_rendered), &run);
  webkit_user_content_manager_register_script_message_handler(content, "tarvixBench");
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  // The same rendering path as the program's views, which leave the GPU alone unless asked.
  if (std::getenv("TARVIX_GPU") == nullptr) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);

  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &run);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  run.requested = std::chrono::steady_clock::now();
  webkit_web_view_load_uri(view, uri);
  g_free(uri);
  gtk_main();
  return run.status;
}
