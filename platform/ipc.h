// A command call from a page and the one reply it gets.
// The transport (how a call travels from a page) is the platform's; the rules are the core's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvix::platform {

using Bytes = std::vector<std::uint8_t>;

// Who called: the window and web view the page lives in, and the page's origin.
struct Caller {
  std::string window_label;
  std::string web_view_label;
  std::string origin;  // as the web engine reports it ("null" for opaque origins)
};

// Accepts exactly one reply; further replies are ignored. Any thread may reply.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void reply_json(std::string json_text) = 0;
  virtual void reply_bytes(Bytes bytes) = 0;
  virtual void reply_error(std::string text) = 0;
};

struct CommandCall {
  std::string name;
  bool raw = false;        // true: `body` is the raw byte body; false: `body` is JSON text
  Bytes body;
  Caller caller;
  std::shared_ptr<Responder> responder;
};

// The answer to a request for a page of the program's own origin.
struct PageResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
};

}  // namespace tarvix::platform
