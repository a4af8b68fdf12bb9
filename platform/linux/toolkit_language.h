// The toolkit's own words in the interface language: GTK translates its labels through gettext,
// which follows the desktop's locale, while the user may have chosen another language for Tarvix.
#pragma once

#include <optional>
#include <string>

namespace tarvix::linux_platform {

// From now on GTK's words come in `languages` (a gettext list, "pt_BR"), and its widgets run
// right to left when asked. Main thread, before any dialog; the desktop's own setting is kept
// for the programs we start (see desktop_language_variable).
void speak_toolkit_language(const std::string& languages, bool right_to_left);

// One of GTK's own labels ("_Cancel", "_OK", "_Open", "_Save") in the toolkit's language. GTK
// shows the labels we give its dialogs as they are, so they are looked up in its catalogue here.
const char* toolkit_word(const char* label);

// One of the web engine's own words ("Leave Page") from its catalogue, in the same language as
// toolkit_word's: the engine has words for questions GTK has none for.
const char* engine_word(const char* label);

// The desktop's LANGUAGE as it was before speak_toolkit_language (nullopt: it was not set). A
// browser started for a link must speak the desktop's language, not ours.
std::optional<std::string> desktop_language_variable();

}  // namespace tarvix::linux_platform
