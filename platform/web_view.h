// A web view placed inside a window by bounds: the bar page (`chrome`) or the document zone
// (`document`). Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"
#include "platform/geometry.h"

namespace tarvix::platform {

class WebView {
 public:
  virtual ~WebView() = default;
  virtual std::string label() const = 0;
  virtual void navigate(const std::string& url) = 0;
  virtual std::string url() const = 0;
  virtual Result<Done, PlatformError> set_position(Position position) = 0;
  virtual Result<Done, PlatformError> set_size(Size size) = 0;
  virtual Result<Position, PlatformError> position() const = 0;
  virtual Result<Size, PlatformError> size() const = 0;
  // Runs a script in the page's main frame; the result is not awaited.
  virtual void evaluate_script(const std::string& script) = 0;
  // Delivers a named event with a JSON payload to the page's listeners.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
};

}  // namespace tarvix::platform
