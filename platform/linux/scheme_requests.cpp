// Requests to the program's own URI scheme: pages from the page server, command calls from
// `fetch` POSTs to /ipc/<name>, answered once, from any thread, on the main loop.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <optional>

#include "platform/linux/gtk_shell.h"
#include "lib/json.h"
#include "shell/page_interface.h"

namespace tarvix::linux_platform {

namespace {

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            const std::vector<std::pair<std::string, std::string>>& headers, platform::Bytes body) {
  auto* owned = new platform::Bytes(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<platform::Bytes*>(data); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  // fetch() sees the type only through the headers.
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(soup_headers, "Content-Type", content_type.c_str());
  for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

platform::Bytes text_bytes(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }

class SchemeResponder : public platform::Responder {
 public:
  SchemeResponder(GtkShell& shell, WebKitURISchemeRequest* request)
      : shell_(shell), request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}

  ~SchemeResponder() override {
    if (!replied_.exchange(true)) send(500, "application/json", text_bytes("\"the command gave no reply\""));
  }

  void reply_json(std::string json_text) override {
    if (!replied_.exchange(true)) send(200, "application/json", text_bytes(json_text));
  }
  void reply_bytes(platform::Bytes bytes) override {
    if (!replied_.exchange(true)) send(200, "application/octet-stream", std::move(bytes));
  }
  void reply_error(std::string text) override {
    if (!replied_.exchange(true)) {
      send(400, "application/json", text_bytes(to_json_text(Json(text))));
    }
  }

 private:
  void send(int status, std::string type, platform::Bytes body) {
    WebKitURISchemeRequest* request = request_;
    auto deliver = [request, status, type = std::move(type), body = std::move(body)]() mutable {
      finish(request, status, type, {}, std::move(body));
      g_object_unref(request);
    };
    if (shell_.on_main_thread()) {
      deliver();
    } else if (!shell_.post_to_main_loop(std::move(deliver))) {
      // The loop has ended: the page is gone with it. The request is leaked with the process.
    }
  }

  GtkShell& shell_;
  WebKitURISchemeRequest* request_;
  std::atomic<bool> replied_{false};
};

// A command's body, read in chunks by asynchronous reads: the main thread never waits for a page
// that sends slowly, and reading stops as soon as the body outgrows what the command can take.
struct BodyRead {
  platform::CommandCall call;
  GInputStream* stream = nullptr;
  std::size_t limit = 0;
  std::function<void(platform::CommandCall)> deliver;

  ~BodyRead() {
    if (stream) g_object_unref(stream);
  }
};

constexpr gsize kBodyChunk = 256 * 1024;
// Without a limit from the program, what any command's arguments can need.
constexpr std::size_t kDefaultBodyLimit = 4 * 1024 * 1024;

void read_next_chunk(std::unique_ptr<BodyRead> read);

void on_body_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!chunk) {
    g_clear_error(&error);
    read->call.responder->reply_error("the request body could not be read");
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
  if (size == 0) {
    g_bytes_unref(chunk);
    read->deliver(std::move(read->call));
    return;
  }
  if (size > read->limit - read->call.body.size()) {
    g_bytes_unref(chunk);
    read->call.responder->reply_error("the request body is larger than command " + read->call.name + " takes");
    return;
  }
  read->call.body.insert(read->call.body.end(), bytes, bytes + size);
  g_bytes_unref(chunk);
  read_next_chunk(std::move(read));
}

void read_next_chunk(std::unique_ptr<BodyRead> read) {
  GInputStream* stream = read->stream;
  g_input_stream_read_bytes_async(stream, kBodyChunk, G_PRIORITY_DEFAULT, nullptr, on_body_chunk, read.release());
}

std::string header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

std::string decode_component(const std::string& text) {
  char* decoded = g_uri_unescape_string(text.c_str(), nullptr);
  std::string result = decoded ? decoded : "";
  g_free(decoded);
  return result;
}

}  // namespace

void GtkShell::handle_scheme_request(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string path = raw_path ? raw_path : "/";
  const std::string expected_prefix = own_origin() + "/";
  const bool our_host = uri && std::string(uri).rfind(expected_prefix, 0) == 0;

  if (our_host && path.rfind(shell::kCommandPathPrefix, 0) == 0) {
    platform::CommandCall call;
    call.name = decode_component(path.substr(shell::kCommandPathPrefix.size()));
    call.raw = header(request, "Content-Type").rfind("application/octet-stream", 0) == 0;
    call.caller.origin = shell::caller_origin(header(request, "Origin"), header(request, "Referer"));
    labels_of(webkit_uri_scheme_request_get_web_view(request), call.caller.window_label, call.caller.web_view_label);
    call.responder = std::make_shared<SchemeResponder>(*this, request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string(method) != "POST") {
      call.responder->reply_error("commands are sent with POST");
      return;
    }
    if (!command_handler_) {
      call.responder->reply_error("Command " + call.name + " not found");
      return;
    }
    // Who may call, and with how much, is decided before a byte of the body is read.
    const std::optional<std::size_t> limit =
        body_limit_ ? body_limit_(call) : std::optional<std::size_t>(kDefaultBodyLimit);
    GInputStream* stream = limit ? webkit_uri_scheme_request_get_http_body(request) : nullptr;
    if (!stream) {
      command_handler_(std::move(call));
      return;
    }
    auto read = std::make_unique<BodyRead>();
    read->call = std::move(call);
    read->stream = stream;
    read->limit = *limit;
    read->deliver = command_handler_;
    read_next_chunk(std::move(read));
    return;
  }

  platform::PageResponse response;
  if (our_host && page_server_) {
    response = page_server_(path);
  } else {
    response.status = 404;
    response.content_type = "text/plain; charset=utf-8";
    response.body = text_bytes("not found");
  }
  finish(request, response.status, response.content_type, response.headers, std::move(response.body));
}

}  // namespace tarvix::linux_platform
