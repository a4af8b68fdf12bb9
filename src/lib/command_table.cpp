#include "lib/command_table.h"

#include <array>

#include "cover/shape.h"
#include "freetext/free_text.h"
#include "lib/record_reader.h"
#include "signing/placement.h"

namespace tarvix {

namespace {

template <typename R>
std::optional<std::string> error_of(const R& result) {
  if (result.ok()) return std::nullopt;
  return result.error();
}

std::optional<std::string> no_arguments(const Arguments&) { return std::nullopt; }

std::optional<std::string> check_chrome_metrics(const Arguments& a) {
  if (auto e = error_of(a.number("top"))) return e;
  return error_of(a.number("bottom"));
}
std::optional<std::string> check_switch_mode(const Arguments& a) { return error_of(a.string("mode")); }
std::optional<std::string> check_leave_editor(const Arguments& a) { return error_of(a.optional_string("next")); }
std::optional<std::string> check_set_language(const Arguments& a) { return error_of(a.string("code")); }
std::optional<std::string> check_tab_id(const Arguments& a) { return error_of(a.unsigned64("id")); }
std::optional<std::string> check_next_tab(const Arguments& a) { return error_of(a.signed64("step")); }
std::optional<std::string> check_editor_modified(const Arguments& a) { return error_of(a.boolean("modified")); }
std::optional<std::string> check_redaction_zones(const Arguments& a) { return error_of(a.unsigned64("count")); }
std::optional<std::string> check_page(const Arguments& a) { return error_of(a.unsigned32("page")); }

std::optional<std::string> check_signature_frame(const Arguments& a) {
  auto frame = a.value("frame");
  if (!frame.ok() || frame.value().is_null()) return std::nullopt;  // missing or null: no frame
  auto placement = signing::read_placement(frame.value());
  if (!placement.ok()) return a.invalid("frame", placement.error());
  return std::nullopt;
}

std::optional<std::string> check_free_texts(const Arguments& a) {
  auto texts = a.value("texts");
  if (!texts.ok()) return texts.error();
  auto list = freetext::read_free_texts(texts.value());
  if (!list.ok()) return a.invalid("texts", list.error());
  return std::nullopt;
}

std::optional<std::string> check_shapes(const Arguments& a) {
  auto shapes = a.value("shapes");
  if (!shapes.ok()) return shapes.error();
  auto parsed = cover::shapes_from_json(shapes.value());
  if (!parsed.ok()) return a.invalid("shapes", parsed.error());
  return std::nullopt;
}

std::optional<std::string> check_discard(const Arguments& a) {
  for (std::string_view key : {"zones", "signature", "edits"}) {
    if (auto e = error_of(a.optional_boolean(key))) return e;
  }
  return std::nullopt;
}

std::optional<std::string> check_edit_text_line(const Arguments& a) {
  if (auto e = error_of(a.unsigned32("page"))) return e;
  if (auto e = error_of(a.unsigned64("index"))) return e;
  return error_of(a.string("text"));
}

constexpr std::array<CommandEntry, 32> kCommands{{
    {"ui_state", Runs::Main, false, no_arguments},
    {"chrome_metrics", Runs::Main, false, check_chrome_metrics},
    {"switch_mode", Runs::Main, false, check_switch_mode},
    {"leave_editor", Runs::Main, false, check_leave_editor},
    {"open_file_dialog", Runs::Main, false, no_arguments},
    {"find_in_document", Runs::Main, false, no_arguments},
    {"print_document", Runs::Main, false, no_arguments},
    {"save_copy_request", Runs::Main, false, no_arguments},
    {"toggle_fullscreen", Runs::Main, false, no_arguments},
    {"show_about", Runs::Main, false, no_arguments},
    {"set_language", Runs::Task, false, check_set_language},
    {"toggle_bookmark", Runs::Main, false, no_arguments},
    {"go_to_bookmark", Runs::Main, false, no_arguments},
    {"select_tab", Runs::Main, false, check_tab_id},
    {"close_tab_request", Runs::Main, false, check_tab_id},
    {"next_tab", Runs::Main, false, check_next_tab},
    {"editor_document", Runs::Task, false, no_arguments},
    {"editor_modified", Runs::Main, false, check_editor_modified},
    {"redaction_zones", Runs::Main, false, check_redaction_zones},
    {"signature_frame", Runs::Main, false, check_signature_frame},
    {"editor_free_texts", Runs::Main, false, check_free_texts},
    {"installed_fonts", Runs::Task, false, no_arguments},
    {"editor_saved_fonts", Runs::Task, false, no_arguments},
    {"save_annotated_copy", Runs::Task, true, no_arguments},
    {"sign_annotated_copy", Runs::Task, true, no_arguments},
    {"redact_document", Runs::Task, false, check_shapes},
    {"confirm_discard_changes", Runs::Task, false, check_discard},
    {"text_lines", Runs::Task, false, check_page},
    {"edit_text_line", Runs::Task, false, check_edit_text_line},
    {"undo_text_edit", Runs::Task, false, no_arguments},
    {"text_document", Runs::Task, false, no_arguments},
    {"save_edited_copy", Runs::Task, false, no_arguments},
}};

// Names grouped by length, so a lookup compares bytes only with names of the same length.
struct LengthIndex {
  static constexpr std::size_t kMaxLength = 32;
  std::array<std::array<std::uint8_t, 8>, kMaxLength + 1> slots{};
  std::array<std::uint8_t, kMaxLength + 1> counts{};

  constexpr LengthIndex() {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
      std::size_t length = kCommands[i].name.size();
      slots[length][counts[length]++] = static_cast<std::uint8_t>(i);
    }
  }
};

constexpr LengthIndex kByLength{};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view name) {
  if (name.size() > LengthIndex::kMaxLength) return nullptr;
  for (std::size_t i = 0; i < kByLength.counts[name.size()]; ++i) {
    const CommandEntry& entry = kCommands[kByLength.slots[name.size()][i]];
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace tarvix
