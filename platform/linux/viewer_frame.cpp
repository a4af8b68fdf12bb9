/*
 * Drives the built-in PDF viewer of the document view by evaluating a posting function in our
 * script world and matching each answer to its request by a numeric id. The constructor installs
 * the page script, the relay script and the style sheet on the shell's content manager and
 * registers the message handler. send numbers a request, keeps its continuation in pending_ and
 * starts the evaluation. The answer comes back through on_message when the relay posts the
 * viewer's reply, or through on_evaluated when the posting function reports no viewer; both end in
 * deliver. The public requests wrap send and each checks the one field its answer must carry.
 */
#include "platform/linux/viewer_frame.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <utility>

#include "base/internal_texts.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/gtk_window.h"
#include "platform/linux/viewer_frame_script.h"

namespace tarvix::linux_platform {

namespace {

using platform::ViewerFrameError;
using platform::ViewerFrameFailure;

// Travels as the evaluation's user data: the weak handle to self_ tells the completion whether the
// frame still exists, and the id names the request to fail.
struct Delivery {
  std::weak_ptr<GtkViewerFrame*> frame;
  std::uint64_t id;
};

// The user data is the frame passed at connection in the constructor; the destructor disconnects
// this handler.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer frame) {
  static_cast<GtkViewerFrame*>(frame)->on_message(message);
}

// Owns the Delivery allocated by send, freed on every return by the unique_ptr. Only a boolean
// true from the posting function counts as delivered; false, any other value or an evaluation
// error fails the request as NoViewer, so its caller is not left waiting for an answer the relay
// will never post.
void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const bool delivered = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  // A delivered request is answered later through on_message.
  if (delivered) return;
  // lock() yields nothing once the frame and its self_ are destroyed, so a late completion touches
  // nothing.
  if (auto frame = delivery->frame.lock()) (*frame)->on_not_delivered(delivery->id);
}

// A script of the embedded pages; empty, and said once on standard error, when the build left it out.
std::string embedded_script(const platform::ProgramValues& program, std::string_view path) {
  // A program without an asset lookup is treated like a missing asset.
  const auto bytes = program.embedded_asset ? program.embedded_asset(path) : std::nullopt;
  if (!bytes) {
    std::fprintf(stderr, "tarvix: %.*s missing from the embedded pages; the PDF viewer goes undriven\n",
                 static_cast<int>(path.size()), path.data());
    return {};
  }
  return std::string(bytes->begin(), bytes->end());
}

// An empty source installs nothing. With a world name the script runs isolated in that world,
// otherwise in the page's own world; allow limits it to matching URLs. Both inject into every
// frame at document start. The script is unreferenced right after it is added to the manager.
void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world,
                const char* const* allow) {
  if (source.empty()) return;
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// An answer without an "error" member passes unchanged; "stale" becomes StaleSession, and any
// other error value, string or not, becomes Unreadable with the refusal text.
Result<Json, ViewerFrameFailure> refused(const Json& answer) {
  const auto error = answer.find("error");
  if (error == answer.end()) return answer;
  if (error->is_string() && error->get_ref<const std::string&>() == "stale") {
    return fail(ViewerFrameFailure{ViewerFrameError::StaleSession, std::string(texts::kStaleViewerSession)});
  }
  return fail(ViewerFrameFailure{ViewerFrameError::Unreadable, std::string(texts::kViewerRefusedRequest)});
}

ViewerFrameFailure unreadable() { return {ViewerFrameError::Unreadable, std::string(texts::kViewerAnswerUnreadable)}; }

}  // namespace

// post_request_script_ is read once here, and send refuses every request while it is empty. self_
// points at this object and is handed weakly to each evaluation.
GtkViewerFrame::GtkViewerFrame(GtkShell& shell)
    : shell_(shell),
      content_manager_(shell.content_manager()),
      post_request_script_(embedded_script(shell.program(), kPostRequestScriptPath)),
      self_(std::make_shared<GtkViewerFrame*>(this)) {
  // Null-terminated URL patterns: the page script and the style sheet match viewer pages only, the
  // relay also file pages, since it runs in the main frame too.
  static const char* const kViewerPages[] = {"webkit-pdfjs-viewer://*/*", nullptr};
  static const char* const kViewerAndHost[] = {"webkit-pdfjs-viewer://*/*", "file:///*", nullptr};
  add_script(content_manager_, embedded_script(shell.program(), kViewerPageScriptPath), nullptr, kViewerPages);
  add_script(content_manager_, embedded_script(shell.program(), kViewerRelayScriptPath), kViewerWorld,
             kViewerAndHost);
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(kViewerStyleSheet, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, kViewerPages, nullptr);
  webkit_user_content_manager_add_style_sheet(content_manager_, sheet);
  webkit_user_style_sheet_unref(sheet);

  // The detailed signal name selects only messages posted to kViewerHandler.
  const std::string signal = std::string("script-message-received::") + kViewerHandler;
  handler_id_ = g_signal_connect(content_manager_, signal.c_str(), G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_in_world(content_manager_, kViewerHandler,
                                                                       kViewerWorld);
}

GtkViewerFrame::~GtkViewerFrame() {
  // Unanswered requests are dropped unanswered: their callers are being torn down too.
  pending_.clear();
  // Unregistering and disconnecting keep later messages from calling into this destroyed frame.
  webkit_user_content_manager_unregister_script_message_handler_in_world(content_manager_, kViewerHandler,
                                                                         kViewerWorld);
  g_signal_handler_disconnect(content_manager_, handler_id_);
}

// Null when the "main" window or its "document" view is absent, or the view is not a
// GtkWebViewImpl.
WebKitWebView* GtkViewerFrame::document_view() const {
  platform::Window* window = shell_.window("main");
  auto* view = window ? dynamic_cast<GtkWebViewImpl*>(window->web_view("document")) : nullptr;
  return view ? view->native() : nullptr;
}

Result<Done, ViewerFrameFailure> GtkViewerFrame::send(Json request, Answer answer) {
  WebKitWebView* view = document_view();
  if (!view) return fail(ViewerFrameFailure{ViewerFrameError::NoViewer, std::string(texts::kNoDocumentView)});
  if (post_request_script_.empty()) {
    return fail(ViewerFrameFailure{ViewerFrameError::NoViewer, std::string(texts::kNoViewerPilot)});
  }
  // Ids start at 1 and only grow, so a stale answer cannot match a newer request.
  const std::uint64_t id = next_id_++;
  request["id"] = id;
  // The map is ordered by id, so begin() is the oldest: sending a 65th request while 64 are
  // pending drops the oldest, whose caller is then never answered.
  pending_.emplace(id, std::move(answer));
  while (pending_.size() > kMaxPendingRequests) pending_.erase(pending_.begin());
  // The file holds the function; the request is its one argument.
  const std::string script = post_request_script_ + "(" + to_json_text(request) + ")";
  // Evaluated in kViewerWorld with no cancellable; the weak handle and the id ride in a Delivery
  // freed by on_evaluated.
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), kViewerWorld, nullptr,
                                      nullptr, on_evaluated, new Delivery{self_, id});
  // Done only means the request was started; its outcome reaches answer later.
  return Done{};
}

// Reached when the posting function found no built-in viewer in the main frame.
void GtkViewerFrame::on_not_delivered(std::uint64_t id) {
  deliver(id, fail(ViewerFrameFailure{ViewerFrameError::NoViewer, std::string(texts::kNoViewerShown)}));
}

// The continuation is removed before it runs, so an id is answered at most once even if the step
// sends new requests. Ids already answered, evicted or never sent are ignored.
void GtkViewerFrame::deliver(std::uint64_t id, Result<Json, ViewerFrameFailure> answer) {
  auto found = pending_.find(id);
  if (found == pending_.end()) return;
  Answer step = std::move(found->second);
  pending_.erase(found);
  step(std::move(answer));
}

// Every malformed message is dropped silently; the request it would answer stays pending until
// evicted.
void GtkViewerFrame::on_message(WebKitJavascriptResult* message) {
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!value || !jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  const std::string envelope_text = text ? text : "";
  g_free(text);
  // Anything over 65536 bytes is dropped before parsing.
  if (envelope_text.size() > kMaxMessageBytes) return;
  // Only our relay can post here, and it runs only in the viewer frame; the scheme is checked again
  // so that a relay loaded anywhere else is never believed.
  auto envelope = parse_json(envelope_text);
  if (!envelope || !envelope->is_object()) return;
  const auto scheme = envelope->find("scheme");
  const auto answer_text = envelope->find("answer");
  if (scheme == envelope->end() || !scheme->is_string() || scheme->get_ref<const std::string&>() != kViewerScheme) return;
  // A print envelope carries no answer: it comes from the viewer's print button and opens the
  // shell's print dialog.
  if (const auto print = envelope->find("print"); print != envelope->end() && print->is_boolean() && print->get<bool>()) {
    shell_.request_print();
    return;
  }
  // The answer is JSON text inside the envelope, parsed a second time; its id must be an unsigned
  // integer to match a request number.
  if (answer_text == envelope->end() || !answer_text->is_string()) return;
  auto answer = parse_json(answer_text->get_ref<const std::string&>());
  if (!answer || !answer->is_object()) return;
  const auto id = answer->find("id");
  if (id == answer->end() || !id->is_number_unsigned()) return;
  deliver(id->get<std::uint64_t>(), refused(*answer));
}

// The reply gets the answer's "token" string; a missing or non-string token fails as Unreadable,
// and failures from send's path pass through unchanged.
Result<Done, ViewerFrameFailure> GtkViewerFrame::attach(platform::ViewerReply<std::string> reply) {
  return send(Json{{"kind", "attach"}}, [reply = std::move(reply)](Result<Json, ViewerFrameFailure> answer) {
    if (!answer.ok()) return reply(fail(answer.error()));
    const auto token = answer.value().find("token");
    if (token == answer.value().end() || !token->is_string()) return reply(fail(unreadable()));
    reply(token->get<std::string>());
  });
}

// Same pattern as attach, reading the answer's "value" string.
Result<Done, ViewerFrameFailure> GtkViewerFrame::query_position(const std::string& session,
                                                                platform::ViewerReply<std::string> reply) {
  return send(Json{{"kind", "position"}, {"session", session}},
              [reply = std::move(reply)](Result<Json, ViewerFrameFailure> answer) {
                if (!answer.ok()) return reply(fail(answer.error()));
                const auto text = answer.value().find("value");
                if (text == answer.value().end() || !text->is_string()) return reply(fail(unreadable()));
                reply(text->get<std::string>());
              });
}

// The reply gets the answer's "done" boolean; a missing or non-boolean member fails as Unreadable.
Result<Done, ViewerFrameFailure> GtkViewerFrame::send_done(Json request, platform::ViewerReply<bool> reply) {
  return send(std::move(request), [reply = std::move(reply)](Result<Json, ViewerFrameFailure> answer) {
    if (!answer.ok()) return reply(fail(answer.error()));
    const auto done = answer.value().find("done");
    if (done == answer.value().end() || !done->is_boolean()) return reply(fail(unreadable()));
    reply(done->get<bool>());
  });
}

// The page goes as a JSON number in the request alongside the session.
Result<Done, ViewerFrameFailure> GtkViewerFrame::go_to_page(const std::string& session, std::uint32_t page,
                                                            platform::ViewerReply<bool> reply) {
  return send_done(Json{{"kind", "page"}, {"session", session}, {"page", page}}, std::move(reply));
}

Result<Done, ViewerFrameFailure> GtkViewerFrame::set_zoom(const std::string& session, double zoom,
                                                          platform::ViewerReply<bool> reply) {
  return send_done(Json{{"kind", "zoom"}, {"session", session}, {"zoom", zoom}}, std::move(reply));
}

Result<Done, ViewerFrameFailure> GtkViewerFrame::open_find(const std::string& session,
                                                           platform::ViewerReply<bool> reply) {
  return send_done(Json{{"kind", "find"}, {"session", session}}, std::move(reply));
}

}  // namespace tarvix::linux_platform
