// Printing from the reading mode and the documents asked for while it runs: one poll however
// many requests, a journal line for each, only the latest opens; the dialog's journal lines and
// the failures shown with `print_failed`.
#include "viewer/print_preview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "i18n/locale.h"
#include "platform/fake/fake_printing.h"
#include "platform/fake/fake_services.h"
#include "shell/mode_commands.h"
#include "shell/modes.h"
#include "app/notices.h"
#include "viewer/document_opening.h"
#include "viewer/viewer_fixture.h"

namespace tarvix::viewer {
namespace {

using testing::ViewerFixture;

// Tests printing from the reading view with fake printing and the shell's fake main loop and
// timers. While app_.print_preview_open answers true, show_document journals a waiting line and
// parks the path in state_.pending_open. One waiter probes on the main loop and then every
// kPrintProbeInterval; once printing is over it opens the parked path, journals the closed line
// and clears the park. show_print_preview starts one operation per dialog with the document's
// path, title and page. Its failures, like refused starts from the web view, journal a line and
// show one error notice.
constexpr const char* kWaitingLine = "en attente de l'aperçu d'impression : ";
constexpr const char* kClosedLine = "aperçu d'impression fermé : ouverture du fichier en attente";

class PrintPreview : public ViewerFixture {
 protected:
  PrintPreview() {
    app_.notices = &notices_;
    app_.printing = &printing_;
    // The probe follows the fake operation, so tests drive it through printing_.operation_running.
    app_.print_preview_open = [this] { return printing_.running(); };
  }

  // The URLs the main window's document web view was sent to, in order.
  std::vector<std::string> navigations() { return shell_.fake_window("main")->fake_web_view("document")->navigations; }

  // Counts exact matches only, so a waiting line must be built with the full path.
  int count_lines(const std::string& line) const {
    int count = 0;
    for (const auto& written : journal_lines()) count += written == line ? 1 : 0;
    return count;
  }

  fake::FakeNotices notices_;
  fake::FakePrinting printing_;
};

// One millisecond short of the probe interval, to check that no probe fires early.
constexpr std::chrono::milliseconds kJustBefore = kPrintProbeInterval - std::chrono::milliseconds(1);

TEST_F(PrintPreview, ThreeDocumentsAskedForWhilePrintingOneWaiterOnlyTheLastOpens) {
  const auto a = document("a.pdf");
  const auto b = document("b.pdf");
  const auto c = document("c.pdf");
  printing_.operation_running = true;

  // Each request made while printing replaces the parked path, so c.pdf is parked at the end.
  for (const auto& path : {a, b, c}) show_document(app_, path);

  for (const auto& path : {a, b, c}) EXPECT_EQ(count_lines(kWaitingLine + path.string()), 1) << path;
  EXPECT_EQ(state_.pending_open.get(), c);
  // The waiter's first probe runs as posted work, finds printing and arms a single timer; the
  // later requests add no waiter.
  shell_.run_posted();
  EXPECT_EQ(shell_.pending_timers(), std::vector{kPrintProbeInterval}) << "one poll for the three";
  // Three intervals fire three probes, each finding the operation still running and arming the
  // next.
  EXPECT_EQ(shell_.advance(kPrintProbeInterval * 3), 3u);
  shell_.run_posted();
  EXPECT_TRUE(navigations().empty()) << "nothing is shown while printing";
  EXPECT_EQ(shell_.pending_timers(), std::vector{kPrintProbeInterval}) << "the poll goes on while printing";

  // The operation ends; the poll's next probe finds it so and opens the latest document.
  printing_.operation_running = false;
  // With printing over, nothing happens until the armed probe fires, one interval after the last.
  EXPECT_EQ(shell_.advance(kJustBefore), 0u);
  shell_.run_posted();
  EXPECT_TRUE(navigations().empty());
  EXPECT_EQ(shell_.advance(std::chrono::milliseconds(1)), 1u);
  // The probe that finds printing over arms no further timer; the opening it posts runs on the
  // next run_posted.
  EXPECT_TRUE(shell_.pending_timers().empty());
  shell_.run_posted();

  ASSERT_EQ(navigations().size(), 1u);
  EXPECT_EQ(navigations().front(), file_url(c).value());
  EXPECT_EQ(state_.current_document.get(), c);
  EXPECT_EQ(count_lines(kClosedLine), 1);
  EXPECT_FALSE(state_.pending_open.get().has_value());

  // A second post finds nothing parked.
  open_pending_document(app_);
  shell_.run_posted();
  // The extra post neither navigates nor writes the closed line again, since the park was cleared.
  EXPECT_EQ(navigations().size(), 1u);
  EXPECT_EQ(count_lines(kClosedLine), 1);
}

TEST_F(PrintPreview, DocumentsShownAtOnceWhenNothingPrints) {
  const auto a = document("a.pdf");
  show_document(app_, a);
  shell_.run_posted();
  // With nothing printing, the document is shown directly: no waiter timer and no waiting line.
  EXPECT_TRUE(shell_.pending_timers().empty());
  EXPECT_EQ(navigations(), std::vector<std::string>{file_url(a).value()});
  EXPECT_EQ(count_lines(kWaitingLine + a.string()), 0);
}

TEST_F(PrintPreview, WaiterProbesAtOnceThenAfterEachPause) {
  struct Case {
    const char* name;
    std::vector<bool> probes;  // what each probe answers, in order
    int pauses;
  };
  // Pauses are the intervals between probes, one fewer than the probes, since the last probe finds
  // the dialog closed.
  const Case cases[] = {
      {"already closed at the first probe", {false}, 0},
      {"open for one probe", {true, false}, 1},
      {"open for three probes", {true, true, true, false}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t probe = 0;
    // probes.at throws if the waiter probes more often than the row lists, failing that row.
    app_.print_preview_open = [&] { return c.probes.at(probe++); };
    start_print_waiter(app_);
    EXPECT_EQ(probe, 0u) << "the probes run on the main loop";
    // start_print_waiter posts exactly one task, the first probe.
    EXPECT_EQ(shell_.run_posted(), 1u);
    EXPECT_EQ(probe, 1u);
    int pauses = 0;
    // Each armed timer must be the probe interval; firing it runs the next probe itself, with no
    // run_posted between.
    while (!shell_.pending_timers().empty()) {
      EXPECT_EQ(shell_.pending_timers(), std::vector{kPrintProbeInterval});
      EXPECT_EQ(shell_.advance(kJustBefore), 0u) << "no probe before the interval";
      EXPECT_EQ(shell_.advance(std::chrono::milliseconds(1)), 1u);
      ++pauses;
    }
    EXPECT_EQ(pauses, c.pauses);
    EXPECT_EQ(probe, c.probes.size());
    // Nothing was parked: the last probe opens nothing and writes nothing.
    shell_.run_posted();
    EXPECT_TRUE(navigations().empty());
    EXPECT_EQ(count_lines(kClosedLine), 0);
  }
}

TEST_F(PrintPreview, DialogOpenedAndClosedWithoutRequestsStartsNoWaiter) {
  const auto a = document("a.pdf");
  state_.current_document.set(a);

  // The operation gets the current document's path and its file name as title.
  ASSERT_TRUE(show_print_preview(app_).ok());
  ASSERT_EQ(printing_.starts.size(), 1u);
  EXPECT_EQ(printing_.starts[0].job.path, a.string());
  EXPECT_EQ(printing_.starts[0].job.title, "a.pdf");
  // dialog_shown reports that the dialog appeared, journalled as an S_OK result.
  printing_.starts[0].reports.dialog_shown();
  EXPECT_EQ(count_lines("ShowPrintUI : S_OK"), 1);

  // Asked again while the dialog is up: the one operation stays.
  ASSERT_TRUE(show_print_preview(app_).ok());
  EXPECT_EQ(printing_.starts.size(), 1u);

  // The operation ends with nothing parked: no waiter, no navigation and no notice.
  printing_.operation_running = false;
  shell_.run_posted();
  EXPECT_TRUE(shell_.pending_timers().empty());
  EXPECT_TRUE(navigations().empty());
  EXPECT_FALSE(state_.pending_open.get().has_value());
  EXPECT_TRUE(notices_.shown().empty());
}

TEST_F(PrintPreview, FailuresAreJournalledAndShownWithPrintFailed) {
  // The detail combines the error's text with its code in hex within parentheses.
  const platform::PlatformError error{"Fichier illisible", 0x80004005};
  const std::string detail = "Fichier illisible (0x80004005)";
  const std::string failure_line = "Ouverture de l'aperçu avant impression impossible : " + detail;
  const std::string dialog_line = "ShowPrintUI : 0x80004005";
  struct Case {
    const char* name;
    std::function<void(App&, fake::FakePrinting&)> act;
    bool dialog_line;  // the dialog never appeared
  };
  const Case cases[] = {
      {"the operation could not start",
       [&](App& app, fake::FakePrinting& printing) {
         printing.refuse_start = error;
         // The road every print request takes in reading: the print command, which journals
         // and shows what the refused start answered.
         shell::connect_printing(app, &printing);
         // The request is accepted although the start was refused; no operation is recorded and
         // none runs.
         ASSERT_TRUE(printing.request_from_web_view());
         EXPECT_TRUE(printing.starts.empty());
         EXPECT_FALSE(printing.running());
       },
       true},
      {"the file could not be read before the dialog",
       [&](App& app, fake::FakePrinting& printing) {
         ASSERT_TRUE(show_print_preview(app).ok());
         // With true, and no dialog_shown before it, the failure also journals a ShowPrintUI line
         // with the error code.
         printing.starts.back().reports.failed(error, true);
       },
       true},
      {"the pages could not be sent after the dialog",
       [&](App& app, fake::FakePrinting& printing) {
         ASSERT_TRUE(show_print_preview(app).ok());
         printing.starts.back().reports.dialog_shown();
         // After dialog_shown, a failure with false journals the failure line but no second dialog
         // line.
         printing.starts.back().reports.failed(error, false);
       },
       false},
  };
  state_.current_document.set(document("a.pdf"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh fakes per row keep each row's starts and notices apart.
    fake::FakePrinting printing;
    fake::FakeNotices notices;
    app_.printing = &printing;
    app_.notices = &notices;
    // The journal is shared by all rows, so lines are counted as differences from before the row.
    const int dialog_lines = count_lines(dialog_line);
    const int failure_lines = count_lines(failure_line);
    c.act(app_, printing);
    EXPECT_EQ(count_lines(dialog_line) - dialog_lines, c.dialog_line ? 1 : 0);
    EXPECT_EQ(count_lines(failure_line) - failure_lines, 1);
    const auto shown = notices.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, platform::NoticeKind::Error);
    // The notice text is the locale's PrintFailed message, a blank line, then the detail.
    EXPECT_EQ(shown[0].text, i18n::current_locale().text(i18n::Message::PrintFailed) + "\n\n" + detail);
  }
  // Restores the fixture's notices and printing, which the rows and the first row's
  // connect_printing replaced.
  app_.notices = &notices_;
  shell::connect_printing(app_, &printing_);
}

TEST_F(PrintPreview, TheDialogsCurrentPageIsThePageTheReaderShows) {
  const auto a = document("a.pdf");
  const auto b = document("b.pdf");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::optional<std::uint32_t> expected;  // 0-based
  };
  const Case cases[] = {
      {"page 4 of the shown document",
       [&] {
         const auto generation = show(a.string());
         // The reported page 4 is 1-based; the job carries it 0-based as 3.
         memory_.record_viewer_position(generation, "viewer-1", reading::PositionReport{std::nullopt, 4}, Clock::now());
       },
       3},
      {"no page read yet", [&] { show(a.string()); }, std::nullopt},
      {"the page belongs to another document",
       [&] {
         // The page is recorded under b.pdf's generation, so once a.pdf is current the job gets no
         // current page.
         const auto generation = show(b.string());
         memory_.record_viewer_position(generation, "viewer-1", reading::PositionReport{std::nullopt, 2}, Clock::now());
         state_.current_document.set(a);
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake per row, so starts[0] is always this row's operation.
    fake::FakePrinting printing;
    app_.printing = &printing;
    c.arrange();
    ASSERT_TRUE(show_print_preview(app_).ok());
    ASSERT_EQ(printing.starts.size(), 1u);
    EXPECT_EQ(printing.starts[0].job.current_page, c.expected);
  }
  app_.printing = &printing_;
}

TEST_F(PrintPreview, WebViewsOwnPrintRequestsTakeTheBarsRoad) {
  using i18n::Message;
  struct Case {
    const char* name;
    EditorKind editor;
    bool document_shown;
    std::size_t starts;
    std::optional<Message> refusal;
  };
  // Only reading with a document shown opens the dialog; each editor kind, and the home page,
  // refuses with its own information notice.
  const Case cases[] = {
      {"reading: the dialog opens", EditorKind::None, true, 1, std::nullopt},
      {"annotating", EditorKind::Annotate, true, 0, Message::EditorPrintBlocked},
      {"redacting", EditorKind::Redact, true, 0, Message::RedactPrintBlocked},
      {"editing lines", EditorKind::TextEdit, true, 0, Message::EditTextPrintBlocked},
      {"home page", EditorKind::None, false, 0, Message::AnnotateNeedsDocument},
  };
  const auto a = document("a.pdf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakePrinting printing;
    fake::FakeNotices notices;
    app_.notices = &notices;
    // connect_printing hooks the fake's web-view print request to the app's print command.
    shell::connect_printing(app_, &printing);
    state_.current_document.set(c.document_shown ? std::optional(a) : std::nullopt);
    state_.editor_kind.set(static_cast<std::uint8_t>(c.editor));

    // The request is accepted in every row; whether an operation starts depends on the mode and
    // the document.
    ASSERT_TRUE(printing.request_from_web_view());
    EXPECT_EQ(printing.starts.size(), c.starts);
    EXPECT_EQ(app_.print_preview_open(), c.starts > 0) << "the probe follows the operation";
    const auto shown = notices.shown();
    if (c.refusal) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].kind, platform::NoticeKind::Information);
      EXPECT_EQ(shown[0].text, i18n::current_locale().text(*c.refusal));
    } else {
      EXPECT_TRUE(shown.empty());
    }
  }
  app_.notices = &notices_;
  shell::connect_printing(app_, &printing_);
}

TEST_F(PrintPreview, NothingToPrintWithoutADocumentOrAPrintingService) {
  EXPECT_FALSE(show_print_preview(app_).ok()) << "no current document";
  // With no printing service, a current document is not enough to print.
  app_.printing = nullptr;
  state_.current_document.set(document("a.pdf"));
  EXPECT_FALSE(show_print_preview(app_).ok()) << "no printing service";
  // Neither call reached the fixture's fake printing.
  EXPECT_TRUE(printing_.starts.empty());
}

}  // namespace
}  // namespace tarvix::viewer
