// Telling the user without asking: notices that never make their caller wait, text direction
// for right-to-left languages, and failed steps written to the journal (and shown when titled).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "platform/services.h"

namespace tarvix {

using platform::NoticeKind;

// Wraps every non-empty line in right-to-left embedding marks when `rtl` is set.
std::string bidi_wrap_lines(std::string_view text, bool rtl);
// The same for the current interface language.
std::string bidi_wrap_lines(std::string_view text);

// Titled with the catalogue's `error_title`; any thread; returns at once.
void show_message(const App& app, std::string_view text, NoticeKind kind);

// Journals "<context> : <error>"; with a heading, also shows "<heading>\n\n<error>" as an error.
void log_failure(const App& app, std::string_view context, std::optional<std::string_view> heading,
                 std::string_view error);

}  // namespace tarvix
