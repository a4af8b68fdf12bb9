/*
 * Gathers each feature's command descriptor into one compile-time array and answers name lookups
 * through an index, built at compile time, that groups names by length. entry() turns a descriptor
 * into a CommandEntry whose run function is run_with_record instantiated for that command. The
 * length index and the uniqueness check are both computed from kCommands during compilation. The
 * array holds exactly kCommandCount entries, so a new command needs one entry line and
 * kCommandCount raised.
 */
#include "lib/command_table.h"

#include <array>

#include "cover/redact_command.h"
#include "editor/annotated_copy.h"
#include "editor/editor_document.h"
#include "fonts/installed_fonts.h"
#include "restart/language_change.h"
#include "shell/bar_commands.h"
#include "shell/mode_commands.h"
#include "shell/ui_state.h"
#include "signing/sign_commands.h"
#include "tabs/tab_commands.h"
#include "text_edit/text_edit_commands.h"
#include "viewer/bookmark_commands.h"

namespace tarvix {

namespace {

// The template parameter is a reference to the command object itself, so each command gets its own
// run_with_record instantiation and no pointer to the descriptor is stored.
template <const auto& kCommand>
constexpr CommandEntry entry() {
  return {kCommand.name, kCommand.runs, kCommand.raw_body, &run_with_record<kCommand>};
}

// In the order of the pages' command list.
constexpr std::array<CommandEntry, kCommandCount> kCommands{{
    entry<commands::ui_state>(),
    entry<commands::chrome_metrics>(),
    entry<commands::switch_mode>(),
    entry<commands::leave_editor>(),
    entry<commands::open_file_dialog>(),
    entry<commands::find_in_document>(),
    entry<commands::print_document>(),
    entry<commands::save_copy_request>(),
    entry<commands::toggle_fullscreen>(),
    entry<commands::show_about>(),
    entry<commands::set_language>(),
    entry<commands::toggle_bookmark>(),
    entry<commands::go_to_bookmark>(),
    entry<commands::select_tab>(),
    entry<commands::close_tab_request>(),
    entry<commands::next_tab>(),
    entry<commands::editor_document>(),
    entry<commands::editor_modified>(),
    entry<commands::redaction_zones>(),
    entry<commands::signature_frame>(),
    entry<commands::editor_free_texts>(),
    entry<commands::installed_fonts>(),
    entry<commands::editor_saved_fonts>(),
    entry<commands::save_annotated_copy>(),
    entry<commands::sign_annotated_copy>(),
    entry<commands::redact_document>(),
    entry<commands::confirm_discard_changes>(),
    entry<commands::text_lines>(),
    entry<commands::edit_text_line>(),
    entry<commands::undo_text_edit>(),
    entry<commands::text_document>(),
    entry<commands::save_edited_copy>(),
}};

// Names grouped by length, so a lookup compares bytes only with names of the same length.
struct LengthIndex {
  // A longer name would index past slots during constant evaluation, which fails the build, so
  // every command name must be at most 32 bytes.
  static constexpr std::size_t kMaxLength = 32;
  // Up to eight table indices per name length; a ninth name of the same length would overflow the
  // inner array and also fail the build. uint8_t is enough for indices below 32.
  std::array<std::array<std::uint8_t, 8>, kMaxLength + 1> slots{};
  std::array<std::uint8_t, kMaxLength + 1> counts{};

  constexpr LengthIndex() {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
      std::size_t length = kCommands[i].name.size();
      // Example: "select_tab" has length 10, so its index goes to slots[10][counts[10]] and
      // counts[10] then goes up by one.
      slots[length][counts[length]++] = static_cast<std::uint8_t>(i);
    }
  }
};

// Built during constant evaluation, so lookups do no set-up at run time.
constexpr LengthIndex kByLength{};

// A name listed twice would leave one of its entries unreachable.
constexpr bool names_unique() {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    for (std::size_t j = i + 1; j < kCommands.size(); ++j) {
      if (kCommands[i].name == kCommands[j].name) return false;
    }
  }
  return true;
}
// Every pair is compared at compile time (32·31/2 = 496 comparisons); nothing of it runs.
static_assert(names_unique());

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view name) {
  // This check keeps name.size() within the bounds of counts and slots. An empty name reads
  // counts[0], which is 0 unless a command has an empty name, so the result is nullptr.
  if (name.size() > LengthIndex::kMaxLength) return nullptr;
  for (std::size_t i = 0; i < kByLength.counts[name.size()]; ++i) {
    // Only names of the same length are compared, at most eight of them.
    const CommandEntry& entry = kCommands[kByLength.slots[name.size()][i]];
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace tarvix
