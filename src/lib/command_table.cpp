#include "lib/command_table.h"

#include <array>

#include "lib/dispatch.h"

namespace tarvix {

namespace {

// The record of a command that takes one member.
template <typename Args, typename T>
Result<Args, std::string> record_of(Result<T, std::string> member) {
  if (!member) return fail(std::move(member.error()));
  return Args{std::move(member).value()};
}

}  // namespace

Result<NoArgs, std::string> read_no_args(const Arguments&) { return NoArgs{}; }

Result<ChromeMetricsArgs, std::string> read_chrome_metrics_args(const Arguments& a) {
  auto top = a.number("top");
  if (!top) return fail(top.error());
  auto bottom = a.number("bottom");
  if (!bottom) return fail(bottom.error());
  return ChromeMetricsArgs{top.value(), bottom.value()};
}

Result<SwitchModeArgs, std::string> read_switch_mode_args(const Arguments& a) {
  return record_of<SwitchModeArgs>(a.string("mode"));
}

Result<LeaveEditorArgs, std::string> read_leave_editor_args(const Arguments& a) {
  return record_of<LeaveEditorArgs>(a.optional_string("next"));
}

Result<SetLanguageArgs, std::string> read_set_language_args(const Arguments& a) {
  return record_of<SetLanguageArgs>(a.string("code"));
}

Result<TabIdArgs, std::string> read_tab_id_args(const Arguments& a) { return record_of<TabIdArgs>(a.unsigned64("id")); }

Result<NextTabArgs, std::string> read_next_tab_args(const Arguments& a) {
  return record_of<NextTabArgs>(a.signed64("step"));
}

Result<EditorDocumentArgs, std::string> read_editor_document_args(const Arguments& a) {
  auto key = a.optional_string("key");
  if (!key) return fail(key.error());
  EditorDocumentArgs args{std::move(key).value(), std::nullopt};
  if (!args.key || (!a.value("from") && !a.value("length"))) return args;
  auto from = a.unsigned64("from");
  if (!from) return fail(from.error());
  auto length = a.unsigned64("length");
  if (!length) return fail(length.error());
  if (length.value() > EditorDocumentArgs::kMaxRangeBytes) {
    return fail(a.invalid("length", "at most " + std::to_string(EditorDocumentArgs::kMaxRangeBytes) + " bytes a call"));
  }
  args.range = EditorDocumentArgs::Range{from.value(), length.value()};
  return args;
}

Result<EditorModifiedArgs, std::string> read_editor_modified_args(const Arguments& a) {
  return record_of<EditorModifiedArgs>(a.boolean("modified"));
}

Result<RedactionZonesArgs, std::string> read_redaction_zones_args(const Arguments& a) {
  return record_of<RedactionZonesArgs>(a.unsigned64("count"));
}

Result<SignatureFrameArgs, std::string> read_signature_frame_args(const Arguments& a) {
  auto frame = a.value("frame");
  if (!frame || frame.value().is_null()) return SignatureFrameArgs{};
  auto placement = signing::read_placement(frame.value());
  if (!placement) return fail(a.invalid("frame", placement.error()));
  return SignatureFrameArgs{std::move(placement).value()};
}

Result<FreeTextsArgs, std::string> read_free_texts_args(const Arguments& a) {
  auto texts = a.value("texts");
  if (!texts) return fail(texts.error());
  auto list = freetext::read_free_texts(texts.value());
  if (!list) return fail(a.invalid("texts", list.error()));
  return FreeTextsArgs{std::move(list).value()};
}

Result<RedactArgs, std::string> read_redact_args(const Arguments& a) {
  auto shapes = a.value("shapes");
  if (!shapes) return fail(shapes.error());
  auto parsed = cover::shapes_from_json(shapes.value());
  if (!parsed) return fail(a.invalid("shapes", parsed.error()));
  auto key = a.optional_string("key");
  if (!key) return fail(key.error());
  return RedactArgs{std::move(parsed).value(), std::move(key).value()};
}

Result<DiscardArgs, std::string> read_discard_args(const Arguments& a) {
  DiscardArgs record;
  for (auto [key, flag] : {std::pair<std::string_view, bool*>{"zones", &record.zones},
                           {"signature", &record.signature},
                           {"edits", &record.edits}}) {
    auto value = a.optional_boolean(key);
    if (!value) return fail(value.error());
    *flag = value.value().value_or(false);
  }
  return record;
}

Result<TextLinesArgs, std::string> read_text_lines_args(const Arguments& a) {
  return record_of<TextLinesArgs>(a.unsigned32("page"));
}

Result<EditTextLineArgs, std::string> read_edit_text_line_args(const Arguments& a) {
  auto page = a.unsigned32("page");
  if (!page) return fail(page.error());
  auto index = a.unsigned64("index");
  if (!index) return fail(index.error());
  auto text = a.string("text");
  if (!text) return fail(text.error());
  return EditTextLineArgs{page.value(), index.value(), std::move(text).value()};
}

namespace {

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

// A name listed twice would leave one of its entries unreachable.
constexpr bool names_unique() {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    for (std::size_t j = i + 1; j < kCommands.size(); ++j) {
      if (kCommands[i].name == kCommands[j].name) return false;
    }
  }
  return true;
}
static_assert(names_unique());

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
