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

// A name put into a sentence as it stands (a file name, a folder, a link), for a right-to-left
// interface: set apart between a first-strong isolate (U+2068) and its pop (U+2069), so that
// "/home/user/docs" keeps its slashes where they are inside an Arabic sentence and the sentence's
// own punctuation stays outside the name. Isolate marks of the name itself are balanced inside it:
// one closing more than it opened would end ours early, one left open would swallow the rest of
// the sentence. A left-to-right interface gets the name unchanged.
std::string isolated_name(std::string_view name, bool right_to_left);
// The same for the current interface language.
std::string isolated_name(std::string_view name);

}  // namespace tarvix::i18n
