// The web engine's built-in PDF viewer inside web view `document`, as the core drives it: look the
// viewer up, read its page and zoom, move it. Calls and replies happen on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"

namespace tarvix::platform {

enum class ViewerFrameError {
  NoViewer,      // `document` shows no built-in viewer (home page, editing page, still loading)
  StaleSession,  // the session belongs to a viewer that has been replaced since
  Unreadable,    // the viewer's answer was not understood
};

struct ViewerFrameFailure {
  ViewerFrameError error;
  std::string detail;
};

template <typename T>
using ViewerReply = std::function<void(Result<T, ViewerFrameFailure>)>;

// Each request returns a failure when it could not even be sent; the reply is then never called.
// Otherwise the reply is called at most once, later, and possibly never (the viewer went away).
class ViewerFrame {
 public:
  virtual ~ViewerFrame() = default;

  // Finds the shown viewer; replies with its session, a token that changes with every viewer
  // the web view loads (so with every document).
  virtual Result<Done, ViewerFrameFailure> attach(ViewerReply<std::string> reply) = 0;
  // Replies with the viewer's own JSON text: {"page":"3","pages":4,"zoom":1.5}; `page` is empty
  // while the user is typing into the viewer's page box, `zoom` null before the pages are laid out.
  virtual Result<Done, ViewerFrameFailure> query_position(const std::string& session,
                                                          ViewerReply<std::string> reply) = 0;
  // Replies whether the viewer had pages to apply the request to.
  virtual Result<Done, ViewerFrameFailure> go_to_page(const std::string& session, std::uint32_t page,
                                                      ViewerReply<bool> reply) = 0;
  virtual Result<Done, ViewerFrameFailure> set_zoom(const std::string& session, double zoom,
                                                    ViewerReply<bool> reply) = 0;
  virtual Result<Done, ViewerFrameFailure> open_find(const std::string& session, ViewerReply<bool> reply) = 0;
};

// Implemented by a desktop shell that can reach the built-in viewer.
class ViewerFrameSource {
 public:
  virtual ~ViewerFrameSource() = default;
  virtual ViewerFrame* viewer_frame() = 0;
};

}  // namespace tarvix::platform
