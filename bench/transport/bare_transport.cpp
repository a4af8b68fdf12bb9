// The floor for the transport benchmark: one bare web view, one custom scheme, and the same page
// bridge and bench page as the program, with a handler that does no more than WebKit asks of it
// (read the body at once, answer from one buffer). Prints "E2E-REPORT <json>" like the program.
//   bare_transport <folder of bench.html and bench.js> <download bytes> [query of the bench page]
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/page_interface.h"

namespace {

// The scheme and the origin must agree: requests from the page reach on_request only through the
// registered kScheme, and the bridge script is made for kOrigin.
constexpr const char* kScheme = "bare";
constexpr const char* kOrigin = "bare://localhost";

// The handler's state, handed to on_request as user data. It lives on main's stack for the whole
// of gtk_main.
struct Bench {
  std::string folder;
  std::size_t download_bytes = 0;
};

// Takes ownership of `body`: the GBytes wraps the vector's storage without copying it and deletes
// the vector in its free function when the last reference goes. Because of that, the stream can
// still be read after this function has dropped its own three references.
void answer(WebKitURISchemeRequest* request, const char* type, std::vector<std::uint8_t>* body) {
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
                                             body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type);
  // The type goes both into the response's content type and into a Content-Type header among the
  // headers handed over.
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void answer_text(WebKitURISchemeRequest* request, const char* type, const std::string& text) {
  answer(request, type, new std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Reads the whole body in 1 MiB steps. Each step grows the vector by a chunk, reads into the tail,
// then shrinks back to what arrived, so a 2.5 MiB body takes three reads with data and a fourth
// that returns 0. A read error (-1) ends the loop like end of stream and keeps what was read. No
// body stream gives an empty vector.
std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  constexpr gsize kChunk = 1 << 20;
  for (;;) {
    const std::size_t used = body.size();
    body.resize(used + kChunk);
    const gssize got = g_input_stream_read(stream, body.data() + used, kChunk, nullptr, nullptr);
    body.resize(used + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got <= 0) break;
  }
  g_object_unref(stream);
  return body;
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& bench = *static_cast<Bench*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  // rfind(x, 0) == 0 is a starts-with test: "/ipc/switch_mode" gives "switch_mode", while
  // "/e2e/bench.js" gives an empty command and is served as a file.
  const std::string command = path.rfind("/ipc/", 0) == 0 ? path.substr(5) : "";
  if (command.empty()) {
    // Only the last path component is looked up in the folder: "/e2e/bench.js" reads folder +
    // "/bench.js". A missing file yields empty text, which is still answered, typed by suffix.
    std::ifstream file(bench.folder + path.substr(path.rfind('/')), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    answer_text(request, path.ends_with(".js") ? "text/javascript" : "text/html", text);
    return;
  }
  // The body is read for every command before any answer, even by commands that ignore it.
  std::vector<std::uint8_t> body = read_body(request);
  if (command == "editor_document") {
    // A fresh buffer of `download_bytes` bytes of 0x5a for each request.
    answer(request, "application/octet-stream", new std::vector<std::uint8_t>(bench.download_bytes, 0x5a));
  } else if (command == "save_annotated_copy") {
    // Echoes the upload back, moved into the heap vector that answer takes over, so nothing is
    // copied.
    answer(request, "application/octet-stream", new std::vector<std::uint8_t>(std::move(body)));
  } else if (command == "switch_mode") {
    // {"mode": "<results>"}: the bench page's results, as a JSON text inside the JSON body.
    const std::string text(body.begin(), body.end());
    // Uses a throwaway JavaScript context only to parse the body. If parsing fails or "mode" is
    // absent, "{}" is printed instead.
    JSCContext* context = jsc_context_new();
    JSCValue* parsed = jsc_value_new_from_json(context, text.c_str());
    JSCValue* mode = parsed ? jsc_value_object_get_property(parsed, "mode") : nullptr;
    char* results = mode ? jsc_value_to_string(mode) : nullptr;
    std::printf("E2E-REPORT %s\n", results ? results : "{}");
    // Flushed so the report line reaches a pipe before the loop ends and the process exits.
    std::fflush(stdout);
    g_free(results);
    if (mode) g_object_unref(mode);
    if (parsed) g_object_unref(parsed);
    g_object_unref(context);
    answer_text(request, "application/json", "null");
    // Ends gtk_main, so main returns 0. Nothing else in this program quits the loop: no handler is
    // connected for closing the window.
    gtk_main_quit();
  } else {
    // Any other command answers the body's length as a JSON number, for example "1024" for a
    // 1024-byte upload.
    answer_text(request, "application/json", std::to_string(body.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: bare_transport <folder> <download bytes> [query]\n");
    return 2;
  }
  // No check on the number: an argument that is not a number gives 0 download bytes.
  Bench bench{argv[1], static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10))};
  WebKitWebContext* context = nullptr;
  // Any value of the variable, even an empty one, selects these settings.
  if (std::getenv("BARE_TRANSPORT_MEMORY_WATCH")) {
    // The program's web context: web processes watched every half second against a 1 GiB limit,
    // caches freed from a third of it (platform/linux/gtk_shell.cpp).
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    // The limit is in MiB, and the thresholds are fractions of it: conservative at about 338 MiB
    // (0.33 × 1024), strict at 512 MiB, kill at 1024 MiB.
    webkit_memory_pressure_settings_set_memory_limit(memory, 1024);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.33);
    webkit_memory_pressure_settings_set_strict_threshold(memory, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(memory, 0.5);
    context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
  } else {
    context = webkit_web_context_new();
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marked secure and CORS-enabled so the page loaded from kOrigin can send its /ipc/ requests on
  // the same scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  // The user data is `&bench`, registered with no destroy function, since `bench` outlives the
  // loop.
  webkit_web_context_register_uri_scheme(context, kScheme, on_request, &bench, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string bridge = tarvix::shell::page_interface_script(kOrigin);
  // Injected into the top frame at document start, so the bridge exists before bench.js runs.
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (std::string(kOrigin) + "/e2e/bench.html" + (argc == 4 ? argv[3] : "")).c_str());
  gtk_main();
  return 0;
}
