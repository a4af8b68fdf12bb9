/*
 * Checks the layer between the pages' commands and their handlers. It covers the table of command
 * names and the thread each runs on, lookup by exact name, and the reading of JSON arguments into
 * each command's record, with errors in the framework's wording. It also covers how handlers set
 * in a CommandRegistry get their record, reply and report exceptions. Most tests go through the
 * fixture's call(command, args, registry), which returns the RecordingResponder holding the kind
 * and text of the answer; others call dispatch_command directly. A CommandRegistry with nothing
 * set stands for commands that have no handler.
 */
#include "lib/dispatch.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <thread>

#include "cover/redact_command.h"
#include "editor/annotated_copy.h"
#include "editor/editor_document.h"
#include "fonts/installed_fonts.h"
#include "lib/command_table.h"
#include "restart/language_change.h"
#include "shell/bar_commands.h"
#include "shell/mode_commands.h"
#include "shell/ui_state.h"
#include "signing/sign_commands.h"
#include "support/app_fixture.h"
#include "tabs/tab_commands.h"
#include "text_edit/text_edit_commands.h"
#include "viewer/bookmark_commands.h"

namespace tarvix {
namespace {

using fake::RecordingResponder;
using Kind = RecordingResponder::Kind;

// The fixture provides app_ and call(); these tests add nothing to it.
class Dispatch : public testing::AppFixture {};

TEST_F(Dispatch, KnowsExactlyTheThirtyTwoCommands) {
  const std::set<std::string_view> names{
      "ui_state", "chrome_metrics", "switch_mode", "leave_editor", "open_file_dialog", "find_in_document",
      "print_document", "save_copy_request", "toggle_fullscreen", "show_about", "set_language", "toggle_bookmark",
      "go_to_bookmark", "select_tab", "close_tab_request", "next_tab", "editor_document", "editor_modified",
      "redaction_zones", "signature_frame", "editor_free_texts", "installed_fonts", "editor_saved_fonts",
      "save_annotated_copy", "sign_annotated_copy", "redact_document", "confirm_discard_changes", "text_lines",
      "edit_text_line", "undo_text_edit", "text_document", "save_edited_copy"};
  // This guards the list itself: a duplicate name would shrink the set below 32.
  ASSERT_EQ(names.size(), 32u);
  // The table must hold as many entries as there are names; together with the loop below, which
  // finds each entry's name in the list, this makes the two match one to one.
  EXPECT_EQ(command_table().size(), 32u);
  std::size_t main_thread = 0;
  // find_command must return the table's own entry, not a copy; 19 entries run on the main thread
  // and the other 13 run as tasks.
  for (const auto& entry : command_table()) {
    EXPECT_TRUE(names.contains(entry.name)) << entry.name;
    EXPECT_EQ(find_command(entry.name), &entry);
    if (entry.runs == Runs::Main) ++main_thread;
  }
  // editor_document reads a whole file: it runs as a task so that a large one never freezes the pages.
  EXPECT_EQ(main_thread, 19u);
  EXPECT_EQ(find_command("editor_document")->runs, Runs::Task);
  // The editing pages tell the program nothing of where they are.
  EXPECT_EQ(find_command("editor_place"), nullptr);
}

TEST_F(Dispatch, NamesMatchExactlyOnly) {
  for (const char* name : {"Ui_state", "ui_state ", "ui_stat", "ui_states", "", "UI_STATE", "ui-state"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(find_command(name), nullptr);
    // A fresh responder for each name keeps an answer to an earlier name from hiding a missing
    // one.
    auto responder = std::make_shared<RecordingResponder>();
    auto call = fake::make_call(name, "{}", responder);
    // A name that is not exact, whether by case, a blank, its length or its separator, is unknown:
    // dispatch_command returns false and no answer is ever sent, not even an error.
    EXPECT_FALSE(dispatch_command(app_, CommandRegistry{}, call));
    EXPECT_EQ(responder->kind(), Kind::None);
  }
}

// Every argument error of the table, with the exact text the page receives.
TEST_F(Dispatch, ArgumentErrorsHaveTheFrameworkText) {
  struct Case {
    const char* name;
    const char* command;
    const char* args;
    const char* error;
  };
  // Error texts read "invalid args `key` for command `name`: " followed by the reason. top is read
  // before bottom, so with top true and bottom missing the error names top. Ranges follow the
  // record's field types: -1 is refused as a u64, 9223372036854775808 is 2^63, one past the
  // largest i64, and 4294967296 is 2^32, one past the largest u32. When the body is not an object,
  // the text names no key.
  const Case cases[] = {
      {"missing bottom", "chrome_metrics", R"({"top": 10})",
       "invalid args `bottom` for command `chrome_metrics`: command chrome_metrics missing required key bottom"},
      {"bottom as string", "chrome_metrics", R"({"top": 10, "bottom": "34"})",
       "invalid args `bottom` for command `chrome_metrics`: invalid type: string \"34\", expected f64"},
      {"top read first", "chrome_metrics", R"({"top": true})",
       "invalid args `top` for command `chrome_metrics`: invalid type: boolean `true`, expected f64"},
      {"select_tab fraction", "select_tab", R"({"id": 2.5})",
       "invalid args `id` for command `select_tab`: invalid type: floating point `2.5`, expected u64"},
      {"select_tab string", "select_tab", R"({"id": "2"})",
       "invalid args `id` for command `select_tab`: invalid type: string \"2\", expected u64"},
      {"redaction_zones negative", "redaction_zones", R"({"count": -1})",
       "invalid args `count` for command `redaction_zones`: invalid value: integer `-1`, expected u64"},
      {"next_tab beyond i64", "next_tab", R"({"step": 9223372036854775808})",
       "invalid args `step` for command `next_tab`: invalid value: integer `9223372036854775808`, expected i64"},
      {"text_lines beyond u32", "text_lines", R"({"page": 4294967296})",
       "invalid args `page` for command `text_lines`: invalid value: integer `4294967296`, expected u32"},
      {"switch_mode missing", "switch_mode", "{}",
       "invalid args `mode` for command `switch_mode`: command switch_mode missing required key mode"},
      {"editor_modified null", "editor_modified", R"({"modified": null})",
       "invalid args `modified` for command `editor_modified`: invalid type: null, expected a boolean"},
      {"edit_text_line text", "edit_text_line", R"({"page": 1, "index": 0, "text": 3})",
       "invalid args `text` for command `edit_text_line`: invalid type: integer `3`, expected a string"},
      {"discard zones", "confirm_discard_changes", R"({"zones": "yes"})",
       "invalid args `zones` for command `confirm_discard_changes`: invalid type: string \"yes\", expected a boolean"},
      {"frame without page", "signature_frame", R"({"frame": {"left": 1}})",
       "invalid args `frame` for command `signature_frame`: missing field `page`"},
      {"free texts not a list", "editor_free_texts", R"({"texts": {}})",
       "invalid args `texts` for command `editor_free_texts`: invalid type: map, expected a sequence"},
      {"free text short rect", "editor_free_texts", R"({"texts": [{"page": 1, "rect": [1, 2, 3], "value": "a"}]})",
       "invalid args `texts` for command `editor_free_texts`: invalid type: sequence, expected an array of length 4"},
      {"shapes missing", "redact_document", "{}",
       "invalid args `shapes` for command `redact_document`: command redact_document missing required key shapes"},
      {"key not a text", "redact_document", R"({"shapes": [], "key": 5})",
       "invalid args `key` for command `redact_document`: invalid type: integer `5`, expected a string"},
      {"arguments not an object", "select_tab", "[1]",
       "invalid args for command `select_tab`: the arguments are not a JSON object"},
  };
  // The registry stays empty: every case fails while its arguments are read, before a handler is
  // ever needed.
  CommandRegistry registry;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto responder = call(c.command, c.args, registry);
    ASSERT_NE(responder, nullptr);
    EXPECT_EQ(responder->kind(), Kind::Error);
    EXPECT_EQ(responder->text(), c.error);
  }
}

// Valid arguments are read once into the command's record: what each handler below sends back
// is the record it was given. Members the command does not take are ignored.
TEST_F(Dispatch, ArgumentsAreReadIntoTheRecordOfTheirCommand) {
  CommandRegistry registry;
  registry.set(commands::chrome_metrics, [](CommandContext& c, const ChromeMetricsArgs& a) {
    c.reply(Json{{"top", a.top}, {"bottom", a.bottom}});
  });
  // Handlers take the context and, for commands with arguments, that command's record; show_about
  // below takes only the context.
  registry.set(commands::switch_mode, [](CommandContext& c, const SwitchModeArgs& a) { c.reply(Json(a.mode)); });
  registry.set(commands::leave_editor,
               [](CommandContext& c, const LeaveEditorArgs& a) { c.reply(a.next ? Json(*a.next) : Json("none")); });
  registry.set(commands::set_language, [](CommandContext& c, const SetLanguageArgs& a) { c.reply(Json(a.code)); });
  registry.set(commands::close_tab_request, [](CommandContext& c, const TabIdArgs& a) { c.reply(Json(a.id)); });
  registry.set(commands::next_tab, [](CommandContext& c, const NextTabArgs& a) { c.reply(Json(a.step)); });
  registry.set(commands::editor_modified,
               [](CommandContext& c, const EditorModifiedArgs& a) { c.reply(Json(a.modified)); });
  registry.set(commands::redaction_zones, [](CommandContext& c, const RedactionZonesArgs& a) { c.reply(Json(a.count)); });
  registry.set(commands::signature_frame, [](CommandContext& c, const SignatureFrameArgs& a) {
    c.reply(a.frame ? Json{a.frame->page, a.frame->left, a.frame->bottom, a.frame->right, a.frame->top} : Json("none"));
  });
  registry.set(commands::editor_free_texts, [](CommandContext& c, const FreeTextsArgs& a) {
    Json values = Json::array();
    for (const auto& text : a.texts) values.push_back(text.value);
    c.reply(values);
  });
  registry.set(commands::redact_document, [](CommandContext& c, const RedactArgs& a) {
    c.reply(Json{a.shapes.size(), a.key ? Json(*a.key) : Json(nullptr)});
  });
  registry.set(commands::confirm_discard_changes, [](CommandContext& c, const DiscardArgs& a) {
    c.reply(Json{a.zones, a.signature, a.edits});
  });
  registry.set(commands::text_lines, [](CommandContext& c, const TextLinesArgs& a) { c.reply(Json(a.page)); });
  registry.set(commands::edit_text_line, [](CommandContext& c, const EditTextLineArgs& a) {
    c.reply(Json{a.page, a.index, a.text});
  });
  registry.set(commands::show_about, [](CommandContext& c) { c.reply(Json("about")); });

  struct Case {
    const char* name;
    const char* command;
    const char* args;
    const char* reply;
  };
  // Numbers read into f64 fields come back as 52.0 and 34.5, and reply objects are written with
  // sorted keys. An optional member that is missing or null reads as absent, a null flag reads as
  // false, and a frame may be given as a five-element array. The largest u64, i64 and u32 values
  // are accepted, and a command without arguments ignores an object's members and also accepts a
  // null body.
  const Case cases[] = {
      {"metrics, integer and fraction", "chrome_metrics", R"({"top": 52, "bottom": 34.5, "left": "x"})",
       R"({"bottom":34.5,"top":52.0})"},
      {"metrics may be negative here", "chrome_metrics", R"({"top": -1, "bottom": 0})", R"({"bottom":0.0,"top":-1.0})"},
      {"mode word", "switch_mode", R"({"mode": "edition", "extra": [1]})", R"("edition")"},
      {"leave without next", "leave_editor", "{}", R"("none")"},
      {"leave with next null", "leave_editor", R"({"next": null})", R"("none")"},
      {"leave with next", "leave_editor", R"({"next": "onglet:2"})", R"("onglet:2")"},
      {"language code", "set_language", R"({"code": "de"})", R"("de")"},
      {"largest tab id", "close_tab_request", R"({"id": 18446744073709551615})", "18446744073709551615"},
      {"step back", "next_tab", R"({"step": -1})", "-1"},
      {"largest step", "next_tab", R"({"step": 9223372036854775807})", "9223372036854775807"},
      {"modified", "editor_modified", R"({"modified": true})", "true"},
      {"no zones", "redaction_zones", R"({"count": 0})", "0"},
      {"frame missing", "signature_frame", "{}", R"("none")"},
      {"frame null", "signature_frame", R"({"frame": null})", R"("none")"},
      {"frame as array", "signature_frame", R"({"frame": [1, 10, 20, 210, 80]})", "[1,10.0,20.0,210.0,80.0]"},
      {"free texts", "editor_free_texts", R"({"texts": [{"page": 1, "rect": [1, 2, 3, 4], "value": "a"}]})", R"(["a"])"},
      {"no shapes, no key", "redact_document", R"({"shapes": []})", "[0,null]"},
      {"the key of the drawn-on document", "redact_document", R"({"shapes": [], "key": "/d/a.pdf|12"})",
       R"([0,"/d/a.pdf|12"])"},
      {"key null", "redact_document", R"({"shapes": [], "key": null})", "[0,null]"},
      {"discard without flags", "confirm_discard_changes", "{}", "[false,false,false]"},
      {"discard flags, null is false", "confirm_discard_changes", R"({"zones": true, "signature": null, "edits": true})",
       "[true,false,true]"},
      {"largest page", "text_lines", R"({"page": 4294967295})", "4294967295"},
      {"edit", "edit_text_line", R"({"page": 0, "index": 12, "text": "Été"})", R"([0,12,"Été"])"},
      {"no arguments, members ignored", "show_about", R"({"any": 1})", R"("about")"},
      {"no arguments, null body", "show_about", "null", R"("about")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto responder = call(c.command, c.args, registry);
    ASSERT_NE(responder, nullptr);
    // The text is streamed on failure, so an error reply shows its reason in the trace.
    EXPECT_EQ(responder->kind(), Kind::Json) << responder->text();
    EXPECT_EQ(responder->text(), c.reply);
  }
}

// A failed reading never reaches the handler.
TEST_F(Dispatch, AHandlerNeverSeesArgumentsThatFailedToRead) {
  CommandRegistry registry;
  int calls = 0;
  // This counts the calls: every body below fails to read, for a missing text, a negative page and
  // a fractional index respectively.
  registry.set(commands::edit_text_line, [&](CommandContext& c, const EditTextLineArgs&) {
    ++calls;
    c.reply_null();
  });
  for (const char* args : {R"({"page": 1, "index": 0})", R"({"page": -1, "index": 0, "text": ""})",
                           R"({"page": 1, "index": 1.5, "text": ""})"}) {
    SCOPED_TRACE(args);
    auto responder = call("edit_text_line", args, registry);
    EXPECT_EQ(responder->kind(), Kind::Error);
  }
  EXPECT_EQ(calls, 0);
}

TEST_F(Dispatch, ValidArgumentsReachTheHandlerOnTheRightThread) {
  CommandRegistry registry;
  const auto main_thread = std::this_thread::get_id();
  std::thread::id seen;
  registry.set(commands::select_tab, [&](CommandContext& c, const TabIdArgs& args) {
    // Records the thread the handler runs on, to compare with the test's own thread.
    seen = std::this_thread::get_id();
    c.reply(Json{{"id", args.id}});
  });
  registry.set(commands::text_lines, [&](CommandContext& c, const TextLinesArgs&) {
    c.reply(Json{{"other_thread", std::this_thread::get_id() != main_thread}});
  });

  // select_tab's handler runs on the test's own thread, while text_lines answers from another
  // thread.
  auto tab = call("select_tab", R"({"id": 7})", registry);
  EXPECT_EQ(seen, main_thread);
  EXPECT_EQ(tab->text(), R"({"id":7})");

  auto lines = call("text_lines", R"({"page": 2})", registry);
  EXPECT_EQ(lines->text(), R"({"other_thread":true})");
}

TEST_F(Dispatch, CommandsWithoutWorkYetSayWhichCommand) {
  // With no handler set, the answer is the not-available error, and its text names the command.
  auto responder = call("print_document", "{}", CommandRegistry{});
  EXPECT_EQ(responder->kind(), Kind::Error);
  EXPECT_EQ(responder->text(), not_available_text("print_document"));
  EXPECT_NE(responder->text().find("print_document"), std::string::npos);
}

TEST_F(Dispatch, LeaveEditorWithoutArgumentsMeansNextNull) {
  CommandRegistry registry;
  std::optional<std::string> next = "unset";
  registry.set(commands::leave_editor, [&](CommandContext& c, const LeaveEditorArgs& args) {
    next = args.next;
    c.reply_null();
  });
  // An empty body reads as no arguments, so next becomes absent instead of keeping "unset".
  auto responder = call("leave_editor", "", registry);
  EXPECT_EQ(responder->text(), "null");
  EXPECT_FALSE(next.has_value());
}

TEST_F(Dispatch, RawBodiesReachTheirCommandWhole) {
  CommandRegistry registry;
  registry.set(commands::save_annotated_copy, [](CommandContext& c) { c.reply_bytes(std::move(c.body)); });
  auto responder = std::make_shared<RecordingResponder>();
  platform::CommandCall raw = fake::make_call("save_annotated_copy", "", responder);
  // A raw call skips argument reading: the handler gets the body bytes, including the NUL and
  // 0xff, and sends them back unchanged through reply_bytes.
  raw.raw = true;
  raw.body = {'%', 'P', 'D', 'F', 0, 0xff, '{'};
  // dispatch_command returns true for a known command, and the bytes are read only after wait()
  // reports the answer.
  ASSERT_TRUE(dispatch_command(app_, registry, raw));
  ASSERT_TRUE(responder->wait());
  EXPECT_EQ(responder->bytes(), (platform::Bytes{'%', 'P', 'D', 'F', 0, 0xff, '{'}));
}

TEST_F(Dispatch, ATaskThatThrowsAnswersWithTheText) {
  CommandRegistry registry;
  // installed_fonts runs as a task; its exception comes back as an error reply whose text is the
  // exception's message.
  registry.set(commands::installed_fonts, [](CommandContext&) -> void { throw std::runtime_error("font job ended abnormally"); });
  auto responder = call("installed_fonts", "{}", registry);
  EXPECT_EQ(responder->kind(), Kind::Error);
  EXPECT_EQ(responder->text(), "font job ended abnormally");
}

// On the main thread too a handler's exception is the error reply, not the end of the program.
TEST_F(Dispatch, AMainThreadHandlerThatThrowsAnswersWithTheText) {
  CommandRegistry registry;
  // The handler throws before replying; the exception's text is sent as the error reply.
  registry.set(commands::select_tab, [](CommandContext&, const TabIdArgs&) -> void {
    throw std::runtime_error("tab list unreadable");
  });
  // A second exception type, out_of_range, gets the same treatment as runtime_error.
  registry.set(commands::show_about, [](CommandContext&) -> void { throw std::out_of_range("about text missing"); });
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"select_tab", R"({"id": 1})", "tab list unreadable"},
      {"show_about", "{}", "about text missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto responder = std::make_shared<RecordingResponder>();
    auto call = fake::make_call(c.command, c.args, responder);
    // dispatch_command returns true for a known command even when its handler throws.
    ASSERT_TRUE(dispatch_command(app_, registry, call));
    // Answered before dispatch returned: the handler ran here, on the main thread.
    EXPECT_EQ(responder->kind(), Kind::Error);
    EXPECT_EQ(responder->text(), c.error);
  }
}

}  // namespace
}  // namespace tarvix
