// The open and save choosers on a real display (run under Xvfb): shown from the main loop over the
// main window, modal, leaving the loop free while they are open, and answering once, on the main
// thread, with the chosen file or nothing.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/gtk_dialogs.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/gtk_window.h"
#include "platform/main_loop_turns.h"

namespace tarvix::linux_platform {
namespace {

namespace fs = std::filesystem;

// The file choosers on screen.
std::vector<GtkWidget*> shown_choosers() {
  std::vector<GtkWidget*> shown;
  GList* windows = gtk_window_list_toplevels();
  for (GList* each = windows; each; each = each->next) {
    auto* widget = GTK_WIDGET(each->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_mapped(widget)) shown.push_back(widget);
  }
  g_list_free(windows);
  return shown;
}

struct Answers {
  std::vector<std::optional<std::string>> given;
  std::vector<std::thread::id> threads;
};

class OpenChooserOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display: this test runs under Xvfb";
    shell_ = std::make_unique<GtkShell>(argc_, argv_, "tarvix-chooser", "app");
    platform::Window& window = shell_->create_window({"main", "Tarvix", 640, 480, 0, 0, true});
    window.present();
    main_ = gtk_window_of(*shell_, "main");
    ASSERT_NE(main_, nullptr);
    dialogs_ = std::make_unique<GtkDialogs>(*shell_);
    folder_ = fs::temp_directory_path() / ("tarvix-chooser-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    std::ofstream(folder_ / "rapport.pdf") << "%PDF-1.4\n";
  }

  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

  platform::OpenRequest request() const { return {"main", "Ouvrir", {"PDF", {"pdf", "PDF"}}}; }

  // Asks for a chooser, from the main thread or from a worker that ends before it is shown, and
  // waits for the one chooser on screen.
  GtkWidget* ask(bool from_another_thread, const std::function<void()>& call) {
    if (from_another_thread) {
      std::thread(call).join();
    } else {
      call();
    }
    if (!turn_loop_until([] { return shown_choosers().size() == 1; }, 30)) return nullptr;
    return shown_choosers()[0];
  }

  // Work posted to the main loop runs: the loop is free, and whatever it had queued before (a
  // second answer, say) has run too.
  bool loop_turns() {
    bool ran = false;
    return shell_->post_to_main_loop([&ran] { ran = true; }) && turn_loop_until([&ran] { return ran; }, 30);
  }

  // Waits until the chooser names `file` as its selection.
  static bool names(GtkWidget* chooser, const std::string& file) {
    return turn_loop_until([&] {
      gchar* selected = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
      const bool is_it = selected && file == selected;
      g_free(selected);
      return is_it;
    }, 30);
  }

  // Gives the user's response, then checks that exactly one answer came, on the main thread.
  void respond_and_expect_one_answer(GtkWidget* chooser, GtkResponseType response,
                                     const std::optional<std::string>& expected_in_folder) {
    gtk_dialog_response(GTK_DIALOG(chooser), response);
    ASSERT_TRUE(turn_loop_until([&] { return !answers_.given.empty() && shown_choosers().empty(); }, 30));
    ASSERT_TRUE(loop_turns());
    ASSERT_EQ(answers_.given.size(), 1u);
    EXPECT_EQ(answers_.threads[0], main_thread_);
    const std::optional<std::string> expected =
        expected_in_folder ? std::optional<std::string>((folder_ / *expected_in_folder).string()) : std::nullopt;
    EXPECT_EQ(answers_.given[0], expected);
  }

  // Destroys the chooser on screen without an answer: nobody is called.
  void destroy_and_expect_no_answer() {
    ASSERT_TRUE(turn_loop_until([] { return shown_choosers().size() == 1; }, 30));
    gtk_widget_destroy(shown_choosers()[0]);
    ASSERT_TRUE(loop_turns());
    EXPECT_TRUE(shown_choosers().empty());
    EXPECT_TRUE(answers_.given.empty());
  }

  platform::OpenAnswer recorder() {
    return [this](std::optional<std::string> chosen) {
      answers_.given.push_back(std::move(chosen));
      answers_.threads.push_back(std::this_thread::get_id());
    };
  }

  int argc_ = 0;
  char** argv_ = nullptr;
  std::unique_ptr<GtkShell> shell_;
  std::unique_ptr<GtkDialogs> dialogs_;
  GtkWindow* main_ = nullptr;
  fs::path folder_;
  Answers answers_;
  const std::thread::id main_thread_ = std::this_thread::get_id();
};

TEST_F(OpenChooserOnX, AnswersOnceFromTheMainLoopWhichStaysFreeWhileItIsOpen) {
  struct Case {
    const char* name;
    bool asked_from_another_thread;
    GtkResponseType response;
    bool file_selected;
    std::optional<std::string> expected;  // relative to the folder
  };
  const Case cases[] = {
      {"a file chosen", false, GTK_RESPONSE_ACCEPT, true, "rapport.pdf"},
      {"cancelled", false, GTK_RESPONSE_CANCEL, true, std::nullopt},
      {"closed by the window manager", false, GTK_RESPONSE_DELETE_EVENT, false, std::nullopt},
      {"asked from a worker", true, GTK_RESPONSE_ACCEPT, true, "rapport.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers_ = {};
    GtkWidget* chooser =
        ask(c.asked_from_another_thread, [&] { dialogs_->choose_open_path(request(), recorder()); });
    ASSERT_NE(chooser, nullptr);
    // The call returned with the dialog still to come or open: nothing answered yet.
    EXPECT_TRUE(answers_.given.empty());
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), main_);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));
    EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(chooser))), "Ouvrir");

    // The main loop goes on while the chooser is open.
    ASSERT_TRUE(loop_turns());
    EXPECT_TRUE(answers_.given.empty()) << "no answer before the user's";

    if (c.file_selected) {
      const std::string file = (folder_ / "rapport.pdf").string();
      gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), file.c_str());
      ASSERT_TRUE(names(chooser, file));
    }
    respond_and_expect_one_answer(chooser, c.response, c.expected);
  }
}

// A chooser that goes without an answer (destroyed with its window at the program's end) calls
// nobody, and leaves nothing waiting for it.
TEST_F(OpenChooserOnX, AChooserDestroyedUnansweredAnswersNothing) {
  dialogs_->choose_open_path(request(), recorder());
  destroy_and_expect_no_answer();
}

// The same fixture for the save chooser.
class SaveChooserOnX : public OpenChooserOnX {
 protected:
  platform::SaveRequest save_request() const {
    return {"main", "", {"PDF", {"pdf"}}, "rapport (copie).pdf", folder_.string()};
  }
};

TEST_F(SaveChooserOnX, AnswersOnceFromTheMainLoopWhichStaysFreeWhileItIsOpen) {
  struct Case {
    const char* name;
    bool asked_from_another_thread;
    GtkResponseType response;
    std::optional<std::string> expected;  // relative to the folder
  };
  const Case cases[] = {
      {"the proposed name kept", false, GTK_RESPONSE_ACCEPT, "rapport (copie).pdf"},
      {"cancelled", false, GTK_RESPONSE_CANCEL, std::nullopt},
      {"closed by the window manager", false, GTK_RESPONSE_DELETE_EVENT, std::nullopt},
      // The worker's call returns at once: it has ended before the chooser is even shown.
      {"asked from a worker", true, GTK_RESPONSE_ACCEPT, "rapport (copie).pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers_ = {};
    GtkWidget* chooser =
        ask(c.asked_from_another_thread, [&] { dialogs_->choose_save_path(save_request(), recorder()); });
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(answers_.given.empty());
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SAVE);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), main_);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser)));
    gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    EXPECT_STREQ(name, "rapport (copie).pdf");
    g_free(name);

    // The main loop goes on while the chooser is open.
    ASSERT_TRUE(loop_turns());
    EXPECT_TRUE(answers_.given.empty()) << "no answer before the user's";

    // The chooser has opened the start folder and names the copy in it.
    ASSERT_TRUE(names(chooser, (folder_ / "rapport (copie).pdf").string()));
    respond_and_expect_one_answer(chooser, c.response, c.expected);
    EXPECT_FALSE(fs::exists(folder_ / "rapport (copie).pdf")) << "the chooser writes nothing itself";
  }
}

// A save chooser that goes without an answer (destroyed with its window at the program's end)
// calls nobody, and leaves nothing waiting for it.
TEST_F(SaveChooserOnX, AChooserDestroyedUnansweredAnswersNothing) {
  dialogs_->choose_save_path(save_request(), recorder());
  destroy_and_expect_no_answer();
}

}  // namespace
}  // namespace tarvix::linux_platform
