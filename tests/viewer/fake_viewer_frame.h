// A built-in viewer the test answers by hand: every request is recorded with its reply, which the
// test may call (success, failure, twice) or never call at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/viewer_frame.h"

namespace tarvix::testing {

using platform::ViewerFrameError;
using platform::ViewerFrameFailure;

class FakeViewerFrame : public platform::ViewerFrame {
 public:
  struct Request {
    std::string kind;     // attach, position, page, zoom, find
    std::string session;  // empty for attach
    std::uint32_t page = 0;
    double zoom = 0;
    platform::ViewerReply<std::string> text_reply;
    platform::ViewerReply<bool> done_reply;
  };

  Result<Done, ViewerFrameFailure> attach(platform::ViewerReply<std::string> reply) override {
    return record({"attach", "", 0, 0, std::move(reply), nullptr});
  }
  Result<Done, ViewerFrameFailure> query_position(const std::string& session,
                                                  platform::ViewerReply<std::string> reply) override {
    return record({"position", session, 0, 0, std::move(reply), nullptr});
  }
  Result<Done, ViewerFrameFailure> go_to_page(const std::string& session, std::uint32_t page,
                                              platform::ViewerReply<bool> reply) override {
    return record({"page", session, page, 0, nullptr, std::move(reply)});
  }
  Result<Done, ViewerFrameFailure> set_zoom(const std::string& session, double zoom,
                                            platform::ViewerReply<bool> reply) override {
    return record({"zoom", session, 0, zoom, nullptr, std::move(reply)});
  }
  Result<Done, ViewerFrameFailure> open_find(const std::string& session, platform::ViewerReply<bool> reply) override {
    return record({"find", session, 0, 0, nullptr, std::move(reply)});
  }

  // "attach", "position s1", "page s1 2": what was asked, in order.
  std::vector<std::string> asked() const {
    std::vector<std::string> lines;
    for (const Request& request : requests) {
      std::string line = request.kind;
      if (!request.session.empty()) line += " " + request.session;
      if (request.kind == "page") line += " " + std::to_string(request.page);
      lines.push_back(line);
    }
    return lines;
  }

  Request& last() { return requests.back(); }
  void answer_text(std::size_t index, std::string text) { requests.at(index).text_reply(std::move(text)); }
  void answer_done(std::size_t index, bool done) { requests.at(index).done_reply(done); }
  void answer_failure(std::size_t index, ViewerFrameError error) {
    Request& request = requests.at(index);
    ViewerFrameFailure failure{error, "échec simulé"};
    if (request.text_reply) request.text_reply(fail(failure));
    if (request.done_reply) request.done_reply(fail(failure));
  }

  std::vector<Request> requests;
  // Set: requests cannot be sent at all (and are not recorded).
  std::optional<ViewerFrameFailure> refuse_to_send;

 private:
  Result<Done, ViewerFrameFailure> record(Request request) {
    if (refuse_to_send) return fail(*refuse_to_send);
    requests.push_back(std::move(request));
    return Done{};
  }
};

}  // namespace tarvix::testing
