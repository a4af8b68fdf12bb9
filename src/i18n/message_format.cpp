#include "i18n/message_format.h"

#include <algorithm>

namespace tarvix::i18n {
namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string format_message(std::string_view text, std::initializer_list<NamedValue> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '{') {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && is_name_char(text[end])) ++end;
    if (end == i + 1 || end == text.size() || text[end] != '}') {
      // Not a placeholder: keep the brace and scan on from the next byte, which may open one.
      out.push_back(text[i++]);
      continue;
    }
    const std::string_view name = text.substr(i + 1, end - i - 1);
    const auto* found = std::find_if(values.begin(), values.end(),
                                     [&](const NamedValue& value) { return value.first == name; });
    if (found != values.end()) {
      out.append(found->second);
    } else {
      out.append(text.substr(i, end - i + 1));
    }
    i = end + 1;
  }
  return out;
}

}  // namespace tarvix::i18n
