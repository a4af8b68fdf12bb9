// Named placeholders in catalogue texts ("{fichier}") and how values are put into them.
// Values are plain text: a value that itself looks like a placeholder is never expanded again.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tarvix::i18n {

using NamedValue = std::pair<std::string_view, std::string_view>;

// Replaces every "{name}" (name: one or more ASCII letters, digits or underscores) whose name is
// among `values`; other placeholders and every other byte stay as they are.
std::string format_message(std::string_view text, std::initializer_list<NamedValue> values);

}  // namespace tarvix::i18n
