// Saving an annotated copy: the free texts the page lists are redrawn in their installed fonts
// in the bytes PDF.js saved, then the copy is written; and the question before unsaved work goes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/font_catalog.h"
#include "freetext/free_text.h"
#include "app/app.h"
#include "app/commands.h"
#include "base/result.h"
#include "platform/question_dialogs.h"

namespace tarvix {

// The records its commands' arguments are read into, and its commands.
struct FreeTextsArgs {
  std::vector<freetext::FreeText> texts;
};
struct DiscardArgs {  // each missing or null flag is false
  bool zones = false;
  bool signature = false;
  bool edits = false;
  // Not the page's: whether the leave request being settled closes the window, as the leave watch
  // knows it when it hands the call on.
  bool closing = false;
};
Result<FreeTextsArgs, std::string> read_free_texts_args(const Arguments& arguments);
Result<DiscardArgs, std::string> read_discard_args(const Arguments& arguments);

namespace commands {

inline constexpr Command<FreeTextsArgs> editor_free_texts{"editor_free_texts", Runs::Main, false,
                                                          read_free_texts_args};
inline constexpr Command<NoArgs> save_annotated_copy{"save_annotated_copy", Runs::Task, true, read_no_args};
inline constexpr Command<DiscardArgs> confirm_discard_changes{"confirm_discard_changes", Runs::Task, false,
                                                              read_discard_args};

}  // namespace commands

}  // namespace tarvix

namespace tarvix::editor {

// What the redraw reads from the rest of the program.
struct FreeTextSources {
  // The fonts the user has installed (FontCatalog::from_system in the program).
  std::function<Result<fonts::FontCatalog, fonts::CatalogError>()> open_catalog;
  // The desktop's preferred interface languages as language tags, most preferred first.
  std::function<std::vector<std::string>()> preferred_languages;
};

// The language free texts are shaped for: the first preferred one, else "fr-FR".
std::string free_text_locale(const std::vector<std::string>& preferred_languages);

// Takes the pending free texts and redraws them into `bytes` on the caller's thread. A protected
// document or a failed redraw keeps the bytes and warns; a missing font is the error text.
// Called by every command that saves the annotating page's document, before the copy path.
Result<std::vector<std::uint8_t>, std::string> apply_pending_free_texts(App& app, const FreeTextSources& sources,
                                                                        std::vector<std::uint8_t> bytes);

// Nothing when the page's `body` may become a copy of `source`: it must begin with every byte of
// the document the page was given (`editor_document`), or, when the page was given none, of the
// file as it is; else the text saying why it is refused. When another program changed, moved or
// deleted the file since the page was given it, the copy is still made from the page's bytes,
// and a warning tells the user that the changes made elsewhere are not in it.
Result<Done, std::string> accept_page_copy(App& app, const std::filesystem::path& source,
                                           std::span<const std::uint8_t> body);

// The question that fits what would be lost: edited text first, then shapes, then a signature
// frame, else annotations. `closing`: the answer closes the window, not only the mode.
platform::Question discard_question(bool zones, bool signature, bool edits, bool closing = false);

// `editor_free_texts`, `save_annotated_copy` and `confirm_discard_changes`.
void register_annotated_copy_commands(CommandRegistry& registry, FreeTextSources sources);

}  // namespace tarvix::editor
