// Requests to the program's own URI scheme: pages from the page server, command calls from
// `fetch` POSTs to /ipc/<name>, answered once, from any thread, on the main loop.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <optional>

#include "platform/linux/gtk_shell.h"
#include "base/json.h"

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

// A command's body, read by a worker thread straight into the call: the main thread neither waits
// for a page that sends slowly nor copies the bytes, and reading stops as soon as the body outgrows
// what the command can take.
struct BodyRead {
  platform::CommandCall call;
  GInputStream* stream = nullptr;
  std::size_t limit = 0;
  std::optional<std::size_t> expected;  // the length the page named, if it did
  bool too_large = false;
  bool failed = false;
  std::function<void(platform::CommandCall)> deliver;

  ~BodyRead() {
    if (stream) g_object_unref(stream);
  }
};

// Each read copies straight from the engine's buffer into the call's. Reads grow while the engine
// fills them, so a large body goes in a few copies, and a small one costs no large buffer. A body
// whose length the page named goes into a buffer taken once at that size: growing it would copy
// what came before each time and map fresh memory, page by page, for every step.
constexpr std::size_t kFirstBodyRead = 64 * 1024;
constexpr std::size_t kLargestBodyRead = 4 * 1024 * 1024;
// Without a limit from the program, what any command's arguments can need.
constexpr std::size_t kDefaultBodyLimit = 4 * 1024 * 1024;

// Worker thread: the stream is used by this thread alone until the read ends.
void read_body(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* read = static_cast<BodyRead*>(data);
  platform::Bytes& body = read->call.body;
  // Never more than the limit, whatever the page claims; the byte past the body is where its end
  // is seen without growing the buffer. Reads stay in chunks, so only what arrives is touched, a
  // chunk more at most: a page that names more than it sends costs address space, not memory.
  if (read->expected) {
    try {
      body.reserve(std::min(*read->expected, read->limit) + 1);
    } catch (const std::bad_alloc&) {
      // No room that large to be had at once: the body is read as one whose length is unknown.
    }
  }
  std::size_t chunk = kFirstBodyRead;
  for (;;) {
    // One byte past the limit is enough to know the body is too large.
    const std::size_t room = read->limit + 1 - body.size();
    const std::size_t used = body.size();
    // Within the buffer's room a read never moves what came before.
    const std::size_t reserved = body.capacity() - used;
    const std::size_t want = std::min({room, chunk, reserved > 0 ? reserved : chunk});
    body.resize(used + want);
    GError* error = nullptr;
    const gssize got = g_input_stream_read(read->stream, body.data() + used, want, nullptr, &error);
    body.resize(used + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got < 0) {
      g_clear_error(&error);
      read->failed = true;
      break;
    }
    if (got == 0) break;
    chunk = static_cast<std::size_t>(got) == want ? std::min(chunk * 2, kLargestBodyRead) : kFirstBodyRead;
    if (body.size() > read->limit) {
      read->too_large = true;
      break;
    }
  }
  if (read->failed || read->too_large) platform::Bytes().swap(body);
  g_task_return_boolean(task, TRUE);
}

// Main thread, once the worker is done. The task frees the read when it goes.
void on_body_read(GObject*, GAsyncResult* result, gpointer) {
  auto* read = static_cast<BodyRead*>(g_task_get_task_data(G_TASK(result)));
  // The engine made the stream on this thread, and lets go of it here too.
  g_clear_object(&read->stream);
  if (read->failed) {
    read->call.responder->reply_error("the request body could not be read");
  } else if (read->too_large) {
    read->call.responder->reply_error("the request body is larger than command " + read->call.name + " takes");
  } else {
    read->deliver(std::move(read->call));
  }
}

void read_body_off_main_thread(std::unique_ptr<BodyRead> read) {
  GTask* task = g_task_new(nullptr, nullptr, on_body_read, nullptr);
  g_task_set_task_data(task, read.release(), [](gpointer data) { delete static_cast<BodyRead*>(data); });
  g_task_run_in_thread(task, read_body);
  g_object_unref(task);
}

std::string header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

// The length a page named for its body, if it is a plain decimal number.
std::optional<std::size_t> length_hint(WebKitURISchemeRequest* request, const std::string& name) {
  if (name.empty()) return std::nullopt;
  const std::string text = header(request, name.c_str());
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(std::stoull(text));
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

  const std::string& command_prefix = program_.command_path_prefix;
  if (our_host && !command_prefix.empty() && path.rfind(command_prefix, 0) == 0) {
    platform::CommandCall call;
    call.name = decode_component(path.substr(command_prefix.size()));
    call.raw = header(request, "Content-Type").rfind("application/octet-stream", 0) == 0;
    call.caller.origin =
        program_.caller_origin ? program_.caller_origin(header(request, "Origin"), header(request, "Referer")) : "null";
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
    read->expected = length_hint(request, program_.body_length_header);
    read->stream = stream;
    read->limit = *limit;
    read->deliver = command_handler_;
    read_body_off_main_thread(std::move(read));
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
