/*
 * Appends each part followed by the separator, then the product name. Example: {"a.pdf"} gives
 * "a.pdf", the separator, then the name.
 */
#include "shell/window_title.h"

#include "config/identity_values.h"

namespace tarvix::shell {

namespace {

constexpr std::string_view kSeparator = " \xE2\x80\x93 ";  // blank, en dash, blank

}  // namespace

std::string window_title(std::initializer_list<std::string_view> parts) {
  std::string title;
  for (std::string_view part : parts) {
    title += part;
    title += kSeparator;
  }
  title += config::generated::kProductName;
  return title;
}

}  // namespace tarvix::shell
