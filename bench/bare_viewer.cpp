// The floor the program is measured against: a window of the same shape as the program's (a bar page
// over the whole window and the document zone below the bar, two web views sharing one web process)
// showing one PDF in WebKit's built-in viewer. Prints "chargé en <ms> ms" at the end of the load,
// then, when the viewer reports it, "première page rendue en <ms> ms" (the load ends before any page
// is painted), and exits, or stays open with --rester. The bar page is a file given as the second
// argument (the program's own bar page, whose calls go nowhere here). With BARE_VIEWER_RUNNING set,
// the document view shows a small page first and the PDF is timed from its own load. With
// BARE_VIEWER_TWO_PROCESSES set, the two views are not related and each has a web process of its
// own, as the program's: what the engine alone charges for the second process.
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
  // With BARE_VIEWER_RUNNING set, the view first shows a small page, as a running program's view
  // does, and the PDF is timed from its own load_uri.
  std::string pdf_after_page;
  bool loaded = false;
  bool rendered = false;
  int status = 1;
};

long long elapsed_ms(const Run& run) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - run.requested)
      .count();
}

bool stay_open = false;

void finish_when_done(Run& run) {
  if (run.loaded && run.rendered && !stay_open) gtk_main_quit();
}

void on_rendered(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (run->rendered) return;
  run->rendered = true;
  std::printf("première page rendue en %lld ms\n", elapsed_ms(*run));
  std::fflush(stdout);
  finish_when_done(*run);
}

gboolean on_render_timeout(gpointer data) {
  if (static_cast<Run*>(data)->rendered) return G_SOURCE_REMOVE;
  std::fprintf(stderr, "aucune page rendue\n");
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* run = static_cast<Run*>(data);
  if (!run->pdf_after_page.empty()) {
    const std::string pdf = std::move(run->pdf_after_page);
    run->pdf_after_page.clear();
    run->requested = std::chrono::steady_clock::now();
    webkit_web_view_load_uri(view, pdf.c_str());
    return;
  }
  std::printf("chargé en %lld ms : %s\n", elapsed_ms(*run), webkit_web_view_get_uri(view));
  std::fflush(stdout);
  run->loaded = true;
  run->status = 0;
  g_timeout_add(kRenderWaitMs, on_render_timeout, run);
  finish_when_done(*run);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  std::fprintf(stderr, "échec du chargement de %s : %s\n", uri, error->message);
  gtk_main_quit();
  return FALSE;
}


// Same sizes as the program's window: 1100x800, the document zone below a 52-pixel bar.
constexpr int kWidth = 1100;
constexpr int kHeight = 800;
constexpr int kBarHeight = 52;
constexpr int kBottomBar = 34;

WebKitWebView* new_view(WebKitWebView* related, WebKitUserContentManager* content) {
  // A related view takes the first view's settings object and user content manager; the settings
  // are set once, on the first view, before the related view exists.
  if (related && std::getenv("BARE_VIEWER_TWO_PROCESSES") == nullptr) {
    return WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(related));
  }
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  // The same rendering path as the program's views, which leave the GPU alone unless asked.
  if (std::getenv("TARVIX_GPU") == nullptr) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return view;
}

gchar* uri_of(const char* path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path, nullptr, &error);
  if (uri == nullptr) {
    std::fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
  }
  return uri;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc >= 2 && std::string(argv[argc - 1]) == "--rester") {
    stay_open = true;
    --argc;
  }
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: bare_viewer <absolute path of a PDF> [<absolute path of the bar page>] [--rester]\n");
    return 2;
  }
  gchar* uri = uri_of(argv[1]);
  gchar* bar_uri = argc == 3 ? uri_of(argv[2]) : nullptr;
  if (uri == nullptr || (argc == 3 && bar_uri == nullptr)) return 2;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GtkWidget* layout = gtk_layout_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(window), layout);
  Run run;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_script(
      content, webkit_user_script_new(kRenderWatch, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr));
  g_signal_connect(content, "script-message-received::tarvixBench", G_CALLBACK(on_rendered), &run);
  webkit_user_content_manager_register_script_message_handler(content, "tarvixBench");

  WebKitWebView* bar = bar_uri ? new_view(nullptr, content) : nullptr;
  WebKitWebView* view = new_view(bar, content);
  if (bar) {
    gtk_widget_set_size_request(GTK_WIDGET(bar), kWidth, kHeight);
    gtk_layout_put(GTK_LAYOUT(layout), GTK_WIDGET(bar), 0, 0);
    gtk_widget_set_size_request(GTK_WIDGET(view), kWidth, kHeight - kBarHeight - kBottomBar);
    gtk_layout_put(GTK_LAYOUT(layout), GTK_WIDGET(view), 0, kBarHeight);
  } else {
    gtk_widget_set_size_request(GTK_WIDGET(view), kWidth, kHeight);
    gtk_layout_put(GTK_LAYOUT(layout), GTK_WIDGET(view), 0, 0);
  }
  gtk_widget_show_all(window);

  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &run);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  run.requested = std::chrono::steady_clock::now();
  if (bar) webkit_web_view_load_uri(bar, bar_uri);
  if (std::getenv("BARE_VIEWER_RUNNING")) {
    run.pdf_after_page = uri;
    webkit_web_view_load_html(view, "<!doctype html><title>accueil</title><p>accueil</p>", "file:///");
  } else {
    webkit_web_view_load_uri(view, uri);
  }
  g_free(uri);
  g_free(bar_uri);
  gtk_main();
  return run.status;
}
