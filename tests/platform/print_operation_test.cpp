// Printing on GTK for real: the preview's sheet counter reads in order in a right-to-left
// interface; a print to GTK's file printer that cannot be written (a full file system) is reported
// as failed, one that can is not; quitting while the file is still being opened leaves nothing
// behind that reads the printing object (run this program under AddressSanitizer to see it). The
// tests that open GTK's dialog need a display (run under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <pango/pangocairo.h>
#include <poppler.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/gtk_printing.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/print_preview_window.h"
#include "platform/main_loop_turns.h"
#include "platform/temp_folder.h"

namespace tarvix::linux_platform {
namespace {

// GTK's printer list and the file printer's writing are slow on a loaded machine.
constexpr guint kGiveUpSeconds = 60;

// Where the byte at `index` of `text` is drawn when `text` is laid out in a paragraph of direction
// `direction`, in Pango units from the left.
int drawn_x(const std::string& text, std::size_t index, PangoDirection direction) {
  PangoFontMap* fonts = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(fonts);
  pango_context_set_base_dir(context, direction);
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_auto_dir(layout, FALSE);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  PangoRectangle where{};
  pango_layout_index_to_pos(layout, static_cast<int>(index), &where);
  g_object_unref(layout);
  g_object_unref(context);
  return where.width >= 0 ? where.x : where.x + where.width;
}

TEST(SheetCounter, ReadsShownThenCountInEitherDirection) {
  struct Case {
    const char* name;
    std::size_t shown;  // 0-based
    std::size_t count;
    std::string shown_text;
    std::string count_text;
  };
  const Case cases[] = {
      {"first of two", 0, 2, "1", "2"},
      {"last of twelve", 11, 12, "12", "12"},
      {"third of forty", 2, 40, "3", "40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = sheet_counter_text(c.shown, c.count);
    const auto slash = text.find(" / ");
    ASSERT_NE(slash, std::string::npos);
    const auto shown_at = text.find(c.shown_text);
    ASSERT_LT(shown_at, slash);
    ASSERT_EQ(text.find(c.count_text, slash), slash + 3);
    for (PangoDirection direction : {PANGO_DIRECTION_LTR, PANGO_DIRECTION_RTL}) {
      SCOPED_TRACE(direction == PANGO_DIRECTION_RTL ? "right to left" : "left to right");
      // Read from the left: the shown sheet, the slash, the count.
      EXPECT_LT(drawn_x(text, shown_at, direction), drawn_x(text, slash + 1, direction));
      EXPECT_LT(drawn_x(text, slash + 1, direction), drawn_x(text, slash + 3, direction));
    }
  }
}

// A PDF whose every page says its own number, written by ghostscript.
std::string make_document(const testing::TempFolder& folder, int pages) {
  const std::string source = folder.file("pages.ps");
  std::ofstream(source) << "%!PS\n/Helvetica findfont 28 scalefont setfont\n1 1 " << pages
                        << " { /n exch def 72 700 moveto (Tarvix page ) show n 8 string cvs show\n"
                           "  0 0 1 setrgbcolor 72 120 moveto 468 0 rlineto 0 480 rlineto -468 0 rlineto closepath fill"
                           " 0 setgray showpage } for\n";
  const std::string pdf = folder.file("pages.pdf");
  const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + pdf + " " + source;
  EXPECT_EQ(std::system(command.c_str()), 0);
  return pdf;
}

// GTK's print dialog once its printer list holds the printer the settings name.
GtkPrintUnixDialog* ready_dialog() {
  GtkPrintUnixDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* each = windows; each; each = each->next) {
    if (!GTK_IS_PRINT_UNIX_DIALOG(each->data) || !gtk_widget_get_visible(GTK_WIDGET(each->data))) continue;
    auto* dialog = GTK_PRINT_UNIX_DIALOG(each->data);
    if (gtk_print_unix_dialog_get_selected_printer(dialog)) found = dialog;
  }
  g_list_free(windows);
  return found;
}

struct Reports {
  int dialogs = 0;
  std::vector<std::pair<platform::PlatformError, bool>> failures;

  platform::PrintReports hooks() {
    platform::PrintReports reports;
    reports.dialog_shown = [this] { ++dialogs; };
    reports.failed = [this](platform::PlatformError error, bool before_dialog) {
      failures.emplace_back(std::move(error), before_dialog);
    };
    return reports;
  }
};

class PrintOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display: this test runs under Xvfb";
    // GTK's own file printer only: no print server is asked for its queues.
    g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
    shell_ = std::make_unique<GtkShell>(argc_, argv_, "tarvix-print", "app");
  }

  // Prints `document` through GTK's dialog, confirmed as a user would, to `output` with GTK's
  // file printer; returns once the operation has ended.
  void print_to_file(GtkPrinting& printing, const std::string& document, const std::string& output,
                     Reports& reports) {
    const std::string settings = folder_.file("settings.ini");
    gchar* uri = g_filename_to_uri(output.c_str(), nullptr, nullptr);
    std::ofstream(settings) << "[Print Settings]\nprinter=" << g_dgettext("gtk30", "Print to File")
                            << "\noutput-file-format=pdf\noutput-uri=" << uri << "\n";
    g_free(uri);
    ASSERT_TRUE(printing.load_settings(settings).ok());
    ASSERT_TRUE(printing.start({document, "pages.pdf", std::nullopt}, reports.hooks()).ok());
    ASSERT_TRUE(turn_loop_until([] { return ready_dialog() != nullptr; }, kGiveUpSeconds)) << "the dialog";
    EXPECT_EQ(reports.dialogs, 1);
    gtk_dialog_response(GTK_DIALOG(ready_dialog()), GTK_RESPONSE_OK);
    ASSERT_TRUE(turn_loop_until([&] { return !printing.running(); }, kGiveUpSeconds)) << "the end of printing";
  }

  int argc_ = 0;
  char** argv_ = nullptr;
  testing::TempFolder folder_;
  std::unique_ptr<GtkShell> shell_;
};

// A file system of its own, as small as `size` says, unmounted at the end.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& path, const char* size) : path_(path) {
    std::filesystem::create_directory(path_);
    const std::string options = std::string("size=") + size;
    if (::mount("tarvix-full", path_.c_str(), "tmpfs", 0, options.c_str()) == 0) mounted_ = true;
    else error_ = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

TEST_F(PrintOnX, APrintThatCannotBeWrittenIsReportedAndOneThatCanIsNot) {
  // 40 pages make a PDF of about 20 kB: more than the small file system holds.
  const std::string document = make_document(folder_, 40);
  SmallFileSystem full(folder_.file("full"), "8k");
  if (!full.mounted()) GTEST_SKIP() << "no small file system can be mounted here: " << full.error();
  struct Case {
    const char* name;
    std::string output;
    bool fails;
  };
  const Case cases[] = {
      {"a full file system", folder_.file("full/printed.pdf"), true},
      {"a folder with room", folder_.file("printed.pdf"), false},
  };
  GtkPrinting printing(*shell_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reports reports;
    print_to_file(printing, document, c.output, reports);
    if (c.fails) {
      ASSERT_EQ(reports.failures.size(), 1u);
      EXPECT_FALSE(reports.failures[0].second) << "the dialog was shown";
      EXPECT_FALSE(reports.failures[0].first.message.empty());
      continue;
    }
    EXPECT_TRUE(reports.failures.empty()) << reports.failures[0].first.message;
    // What the file printer wrote is whole once the operation has ended.
    const std::string check = "qpdf --check " + c.output + " > /dev/null && pdfinfo " + c.output +
                              " | grep -q '^Pages: *40$'";
    EXPECT_EQ(std::system(check.c_str()), 0);
  }
}

// The program quits while the file to print is still being opened: nothing that the opening left
// behind reads the printing object, or the shell, once they are gone.
TEST_F(PrintOnX, QuittingWhileTheFileOpensLeavesNothingRunning) {
  // A file without a cross-reference table, which poppler rebuilds by reading it whole: the
  // opening takes a while, and fails in the end.
  const std::string path = folder_.file("slow.pdf");
  {
    std::ofstream out(path, std::ios::binary);
    out << "%PDF-1.4\n";
    for (int object = 1; object <= 600000; ++object) out << object << " 0 obj\n<< /K " << object << " >>\nendobj\n";
  }
  Reports reports;
  auto printing = std::make_unique<GtkPrinting>(*shell_);
  ASSERT_TRUE(printing->start({path, "slow.pdf", std::nullopt}, reports.hooks()).ok());
  printing.reset();
  shell_.reset();
  // The same opening again: by its end the one started above has ended too.
  auto again = load_print_document(path);
  EXPECT_FALSE(again.ok());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(reports.dialogs, 0);
  EXPECT_TRUE(reports.failures.empty()) << "nothing is reported once the program has quit";
}

}  // namespace
}  // namespace tarvix::linux_platform
