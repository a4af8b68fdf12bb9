// WebKit's built-in PDF viewer reached from the host: requests are evaluated in our script world
// of `document`'s main frame, which posts them to the viewer frame; answers come back through
// our script message handler. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/json.h"
#include "platform/viewer_frame.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitJavascriptResult WebKitJavascriptResult;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace tarvix::linux_platform {

class GtkShell;

// Requests never answered are forgotten beyond this many, oldest first.
inline constexpr std::size_t kMaxPendingRequests = 64;
inline constexpr std::size_t kMaxMessageBytes = 65536;

class GtkViewerFrame : public platform::ViewerFrame {
 public:
  // Installs the scripts, the style sheet and the message handler on the shell's content manager,
  // for every web view created afterwards.
  explicit GtkViewerFrame(GtkShell& shell);
  ~GtkViewerFrame() override;
  GtkViewerFrame(const GtkViewerFrame&) = delete;
  GtkViewerFrame& operator=(const GtkViewerFrame&) = delete;

  Result<Done, platform::ViewerFrameFailure> attach(platform::ViewerReply<std::string> reply) override;
  Result<Done, platform::ViewerFrameFailure> query_position(const std::string& session,
                                                            platform::ViewerReply<std::string> reply) override;
  Result<Done, platform::ViewerFrameFailure> go_to_page(const std::string& session, std::uint32_t page,
                                                        platform::ViewerReply<bool> reply) override;
  Result<Done, platform::ViewerFrameFailure> set_zoom(const std::string& session, double zoom,
                                                      platform::ViewerReply<bool> reply) override;
  Result<Done, platform::ViewerFrameFailure> open_find(const std::string& session,
                                                       platform::ViewerReply<bool> reply) override;

  // Called by the handler's signal and by the evaluation's completion.
  void on_message(WebKitJavascriptResult* message);
  void on_not_delivered(std::uint64_t id);

 private:
  using Answer = std::function<void(Result<Json, platform::ViewerFrameFailure>)>;

  Result<Done, platform::ViewerFrameFailure> send(Json request, Answer answer);
  // Requests whose answer only says whether the viewer could apply them.
  Result<Done, platform::ViewerFrameFailure> send_done(Json request, platform::ViewerReply<bool> reply);
  void deliver(std::uint64_t id, Result<Json, platform::ViewerFrameFailure> answer);
  WebKitWebView* document_view() const;

  GtkShell& shell_;
  WebKitUserContentManager* content_manager_;
  std::string post_request_script_;
  unsigned long handler_id_ = 0;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Answer> pending_;
  // Evaluation completions may outlive this object; they check it is still there.
  std::shared_ptr<GtkViewerFrame*> self_;
};

}  // namespace tarvix::linux_platform
