// The 32 commands of the pages, in one place: their names, where they run, whether they take the
// raw request body, and the record their arguments are read into before the handler sees them.
// Matching is exact (case-sensitive, whole name): no aliases, no prefixes.
//
// A handler is written against its record (`void f(CommandContext&, const SwitchModeArgs&)`) and
// registered by its module with `registry.set(commands::switch_mode, ...)`; the comment above each
// group says which module answers it.
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cover/shape.h"
#include "freetext/free_text.h"
#include "base/arguments.h"
#include "base/result.h"
#include "signing/placement.h"

namespace tarvix {

class CommandContext;

enum class Runs {
  Main,  // answered on the main thread before dispatch returns
  Task,  // an asynchronous task on the worker pool
};

// The argument records. A command without arguments takes `NoArgs` (any members are ignored).
struct NoArgs {};
struct ChromeMetricsArgs {
  double top = 0;
  double bottom = 0;
};
struct SwitchModeArgs {
  std::string mode;
};
struct LeaveEditorArgs {
  std::optional<std::string> next;  // missing or null: none
};
struct SetLanguageArgs {
  std::string code;
};
struct TabIdArgs {
  std::uint64_t id = 0;
};
struct NextTabArgs {
  std::int64_t step = 0;
};
// Without a key, the whole current document. With the key of the current document, its length
// (as {"length": n}), or with `from` and `length` too, those bytes of it.
struct EditorDocumentArgs {
  // What one call may ask for: a page reads a large document a piece at a time.
  static constexpr std::uint64_t kMaxRangeBytes = 8 * 1024 * 1024;
  struct Range {
    std::uint64_t from = 0;
    std::uint64_t length = 0;
  };
  std::optional<std::string> key;
  std::optional<Range> range;
};
struct EditorModifiedArgs {
  bool modified = false;
};
struct RedactionZonesArgs {
  std::uint64_t count = 0;
};
struct SignatureFrameArgs {
  std::optional<signing::Placement> frame;  // missing or null: no frame
};
struct FreeTextsArgs {
  std::vector<freetext::FreeText> texts;
};
struct RedactArgs {
  std::vector<cover::Shape> shapes;
  // The key of the document the shapes were drawn on (`ui_state`'s); missing or null: not known,
  // and the redaction is refused like one of a file rewritten since.
  std::optional<std::string> key;
};
struct DiscardArgs {  // each missing or null flag is false
  bool zones = false;
  bool signature = false;
  bool edits = false;
};
struct TextLinesArgs {
  std::uint32_t page = 0;
};
struct EditTextLineArgs {
  std::uint32_t page = 0;
  std::uint64_t index = 0;
  std::string text;
};

// Reads the members in the record's order; the first failure is the whole reply text.
template <typename Args>
using ArgumentReader = Result<Args, std::string> (*)(const Arguments&);

Result<NoArgs, std::string> read_no_args(const Arguments& arguments);
Result<ChromeMetricsArgs, std::string> read_chrome_metrics_args(const Arguments& arguments);
Result<SwitchModeArgs, std::string> read_switch_mode_args(const Arguments& arguments);
Result<LeaveEditorArgs, std::string> read_leave_editor_args(const Arguments& arguments);
Result<SetLanguageArgs, std::string> read_set_language_args(const Arguments& arguments);
Result<TabIdArgs, std::string> read_tab_id_args(const Arguments& arguments);
Result<NextTabArgs, std::string> read_next_tab_args(const Arguments& arguments);
Result<EditorDocumentArgs, std::string> read_editor_document_args(const Arguments& arguments);
Result<EditorModifiedArgs, std::string> read_editor_modified_args(const Arguments& arguments);
Result<RedactionZonesArgs, std::string> read_redaction_zones_args(const Arguments& arguments);
Result<SignatureFrameArgs, std::string> read_signature_frame_args(const Arguments& arguments);
Result<FreeTextsArgs, std::string> read_free_texts_args(const Arguments& arguments);
Result<RedactArgs, std::string> read_redact_args(const Arguments& arguments);
Result<DiscardArgs, std::string> read_discard_args(const Arguments& arguments);
Result<TextLinesArgs, std::string> read_text_lines_args(const Arguments& arguments);
Result<EditTextLineArgs, std::string> read_edit_text_line_args(const Arguments& arguments);

template <typename A>
struct Command {
  using Args = A;
  std::string_view name;
  Runs runs;
  bool raw_body;  // takes the whole PDF as the raw request body
  ArgumentReader<A> read;
};

namespace commands {

// shell/ui_state.cpp
inline constexpr Command<NoArgs> ui_state{"ui_state", Runs::Main, false, read_no_args};
// shell/bar_commands.cpp
inline constexpr Command<ChromeMetricsArgs> chrome_metrics{"chrome_metrics", Runs::Main, false,
                                                           read_chrome_metrics_args};
// shell/mode_commands.cpp
inline constexpr Command<SwitchModeArgs> switch_mode{"switch_mode", Runs::Main, false, read_switch_mode_args};
inline constexpr Command<LeaveEditorArgs> leave_editor{"leave_editor", Runs::Main, false, read_leave_editor_args};
inline constexpr Command<NoArgs> open_file_dialog{"open_file_dialog", Runs::Main, false, read_no_args};
inline constexpr Command<NoArgs> find_in_document{"find_in_document", Runs::Main, false, read_no_args};
inline constexpr Command<NoArgs> print_document{"print_document", Runs::Main, false, read_no_args};
inline constexpr Command<NoArgs> save_copy_request{"save_copy_request", Runs::Main, false, read_no_args};
inline constexpr Command<NoArgs> toggle_fullscreen{"toggle_fullscreen", Runs::Main, false, read_no_args};
inline constexpr Command<NoArgs> show_about{"show_about", Runs::Main, false, read_no_args};
// restart/language_change.cpp
inline constexpr Command<SetLanguageArgs> set_language{"set_language", Runs::Task, false, read_set_language_args};
// reading/bookmark_commands.cpp
inline constexpr Command<NoArgs> toggle_bookmark{"toggle_bookmark", Runs::Main, false, read_no_args};
inline constexpr Command<NoArgs> go_to_bookmark{"go_to_bookmark", Runs::Main, false, read_no_args};
// tabs/tab_commands.cpp
inline constexpr Command<TabIdArgs> select_tab{"select_tab", Runs::Main, false, read_tab_id_args};
inline constexpr Command<TabIdArgs> close_tab_request{"close_tab_request", Runs::Main, false, read_tab_id_args};
inline constexpr Command<NextTabArgs> next_tab{"next_tab", Runs::Main, false, read_next_tab_args};
// editor/editor_document.cpp
inline constexpr Command<EditorDocumentArgs> editor_document{"editor_document", Runs::Task, false,
                                                             read_editor_document_args};
// shell/bar_commands.cpp
inline constexpr Command<EditorModifiedArgs> editor_modified{"editor_modified", Runs::Main, false,
                                                             read_editor_modified_args};
inline constexpr Command<RedactionZonesArgs> redaction_zones{"redaction_zones", Runs::Main, false,
                                                             read_redaction_zones_args};
// signing/sign_commands.cpp
inline constexpr Command<SignatureFrameArgs> signature_frame{"signature_frame", Runs::Main, false,
                                                             read_signature_frame_args};
// editor/annotated_copy.cpp
inline constexpr Command<FreeTextsArgs> editor_free_texts{"editor_free_texts", Runs::Main, false,
                                                          read_free_texts_args};
// fonts/installed_fonts.cpp
inline constexpr Command<NoArgs> installed_fonts{"installed_fonts", Runs::Task, false, read_no_args};
inline constexpr Command<NoArgs> editor_saved_fonts{"editor_saved_fonts", Runs::Task, false, read_no_args};
// editor/annotated_copy.cpp
inline constexpr Command<NoArgs> save_annotated_copy{"save_annotated_copy", Runs::Task, true, read_no_args};
// signing/sign_commands.cpp
inline constexpr Command<NoArgs> sign_annotated_copy{"sign_annotated_copy", Runs::Task, true, read_no_args};
// cover/redact_command.cpp
inline constexpr Command<RedactArgs> redact_document{"redact_document", Runs::Task, false, read_redact_args};
// editor/annotated_copy.cpp
inline constexpr Command<DiscardArgs> confirm_discard_changes{"confirm_discard_changes", Runs::Task, false,
                                                              read_discard_args};
// text_edit/text_edit_commands.cpp
inline constexpr Command<TextLinesArgs> text_lines{"text_lines", Runs::Task, false, read_text_lines_args};
inline constexpr Command<EditTextLineArgs> edit_text_line{"edit_text_line", Runs::Task, false,
                                                          read_edit_text_line_args};
inline constexpr Command<NoArgs> undo_text_edit{"undo_text_edit", Runs::Task, false, read_no_args};
inline constexpr Command<NoArgs> text_document{"text_document", Runs::Task, false, read_no_args};
inline constexpr Command<NoArgs> save_edited_copy{"save_edited_copy", Runs::Task, false, read_no_args};

}  // namespace commands

// A command as dispatch sees it, whatever its record.
struct CommandEntry {
  std::string_view name;
  Runs runs;
  bool raw_body;
  // Reads the arguments into the command's record, then hands it to `handler` (the registered
  // handler of this command, or empty). A reading failure, or no handler, is the error reply.
  void (*run)(CommandContext& context, const Arguments& arguments, const std::any& handler);
};

inline constexpr std::size_t kCommandCount = 32;

std::span<const CommandEntry> command_table();

// nullptr when `name` is not one of the 32.
const CommandEntry* find_command(std::string_view name);

}  // namespace tarvix
