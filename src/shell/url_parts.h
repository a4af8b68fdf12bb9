// The parts of a URL that the link policy and the page loads look at.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvix::shell {

struct UrlParts {
  std::string scheme;                // lower-case
  std::optional<std::string> host;   // present after "//", without user and port
  std::string path;                  // up to "?" or "#"
  std::optional<std::string> query;  // after "?", up to "#"
  std::string without_fragment;
};

// None when the URL has no valid scheme (a letter, then letters, digits, "+", "-" or ".", then ":").
std::optional<UrlParts> split_url(std::string_view url);

// "%XX" escapes decoded; none for a broken escape or an escaped NUL, which no file name holds.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace tarvix::shell
