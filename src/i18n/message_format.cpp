/*
 * Puts named values into catalogue texts and wraps names in directional isolates for right-to-left
 * interfaces. format_message scans the text once, copying bytes and replacing each well-formed
 * placeholder. isolated_name copies the name between isolates while counting the name's own
 * isolate marks.
 */
#include "i18n/message_format.h"

#include <algorithm>

#include "i18n/locale.h"

namespace tarvix::i18n {
namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The three isolate initiators (LRI, RLI, FSI) and the pop (PDI), U+2066 to U+2069 in UTF-8.
constexpr std::string_view kIsolateLead = "\xE2\x81";
constexpr unsigned char kFirstInitiator = 0xA6;
constexpr unsigned char kLastInitiator = 0xA8;
constexpr unsigned char kPopIsolate = 0xA9;
constexpr std::string_view kFirstStrongIsolate = "\xE2\x81\xA8";
constexpr std::string_view kPopDirectionalIsolate = "\xE2\x81\xA9";

}  // namespace

std::string isolated_name(std::string_view name, bool right_to_left) {
  if (!right_to_left) return std::string(name);
  std::string out(kFirstStrongIsolate);
  out.reserve(name.size() + 2 * kFirstStrongIsolate.size());
  std::size_t open = 0;
  std::size_t i = 0;
  while (i < name.size()) {
    // The bound check makes sure the mark's third byte exists; a lead pair followed by any other
    // byte is copied unchanged.
    if (name.substr(i, kIsolateLead.size()) == kIsolateLead && i + 2 < name.size()) {
      const auto mark = static_cast<unsigned char>(name[i + 2]);
      if (mark >= kFirstInitiator && mark <= kLastInitiator) {
        ++open;
      } else if (mark == kPopIsolate) {
        if (open == 0) {
          i += 3;  // would close our isolate, not one of the name's
          continue;
        }
        --open;
      }
    }
    out.push_back(name[i++]);
  }
  // Each isolate the name left open is closed before ours, and then ours is closed, so one
  // unmatched opener inside the name gives two pops at the end.
  for (; open > 0; --open) out.append(kPopDirectionalIsolate);
  out.append(kPopDirectionalIsolate);
  return out;
}

std::string isolated_name(std::string_view name) {
  return isolated_name(name, current_locale().language().rtl);
}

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
    // For example "{{a}}" with a=1: the first brace is followed by a non-name byte and is kept,
    // "{a}" becomes 1, and the last brace is copied, giving "{1}".
    if (end == i + 1 || end == text.size() || text[end] != '}') {
      // Not a placeholder: keep the brace and scan on from the next byte, which may open one.
      out.push_back(text[i++]);
      continue;
    }
    const std::string_view name = text.substr(i + 1, end - i - 1);
    // When a name is given twice the first pair wins; an unknown name is copied back with its
    // braces.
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
