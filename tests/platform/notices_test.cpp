#include "platform/linux/notices.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace tarvix::linux_platform {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(NoticeText, KeepsTextLiterallyAndRepairsWhatGtkCannotShow) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "Impossible d'ouvrir a.pdf", "Impossible d'ouvrir a.pdf"},
      {"format and markup stay literal", "%s %n %% <b>gras</b> &amp;", "%s %n %% <b>gras</b> &amp;"},
      {"lines and right-to-left marks", "\xE2\x80\xAB" "A\xE2\x80\xAC\n\n\xE2\x80\xAB" "B\xE2\x80\xAC",
       "\xE2\x80\xAB" "A\xE2\x80\xAC\n\n\xE2\x80\xAB" "B\xE2\x80\xAC"},
      {"four-byte character", "\xF0\x9F\x93\x84 doc", "\xF0\x9F\x93\x84 doc"},
      {"a NUL would end the text", std::string("avant\0apr\xC3\xA8s", 12), "avant" + kReplacement + "apr\xC3\xA8s"},
      {"stray byte", "a\xFF" "b", "a" + kReplacement + "b"},
      {"overlong encoding", "\xC0\xAF", kReplacement + kReplacement},
      {"surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
      {"cut sequence at the end", "caf\xC3", "caf" + kReplacement},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(notice_text(c.input), c.expected);
  }
}

TEST(NoticeText, ALongTextIsCutAtACharacterWithAnEllipsis) {
  const std::string ellipsis = "\xE2\x80\xA6";
  struct Case {
    const char* name;
    std::string input;
  };
  const Case cases[] = {
      {"one-byte characters", std::string(kMaxNoticeText * 3, 'a')},
      {"two-byte characters", [] {
         std::string text;
         for (std::size_t i = 0; i < kMaxNoticeText; ++i) text += "\xC3\xA9";
         return text;
       }()},
      {"one byte too many", std::string(kMaxNoticeText + 1, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = notice_text(c.input);
    EXPECT_LE(shown.size(), kMaxNoticeText);
    EXPECT_TRUE(shown.ends_with(ellipsis));
    // Still valid UTF-8: the text passes through unchanged a second time.
    EXPECT_EQ(notice_text(shown), shown);
    EXPECT_TRUE(c.input.starts_with(shown.substr(0, shown.size() - ellipsis.size())));
  }
  const std::string exact(kMaxNoticeText, 'c');
  EXPECT_EQ(notice_text(exact), exact);
}

TEST(GtkNotices, ShowReturnsAtOnceAndLeavesTheDialogToTheMainLoop) {
  std::vector<std::function<void()>> posted;
  GtkNotices notices([&](std::function<void()> closure) {
    posted.push_back(std::move(closure));
    return true;
  });
  notices.show(platform::NoticeKind::Error, "Tarvix", "Impossible\n\ndétail");
  notices.show(platform::NoticeKind::Information, "Tarvix", "%s%s%s%n");
  // Nothing of GTK ran on the caller's thread: the two dialogs wait as closures.
  EXPECT_EQ(posted.size(), 2u);

  GtkNotices after_the_loop([](std::function<void()>) { return false; });
  after_the_loop.show(platform::NoticeKind::Warning, "Tarvix", "perdu");
}


// The message boxes open on screen now, each with its text.
std::vector<std::pair<GtkWidget*, std::string>> open_notices() {
  std::vector<std::pair<GtkWidget*, std::string>> shown;
  GList* windows = gtk_window_list_toplevels();
  for (GList* each = windows; each; each = each->next) {
    auto* widget = GTK_WIDGET(each->data);
    if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_visible(widget)) continue;
    gchar* text = nullptr;
    g_object_get(widget, "text", &text, nullptr);
    shown.emplace_back(widget, text ? text : "");
    g_free(text);
  }
  g_list_free(windows);
  return shown;
}

// Needs a display (run under Xvfb): the real message boxes, all open together, each on its own.
TEST(GtkNoticesOnX, EveryNoticeOpensAtOnceWithoutAnOwnerWindow) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display: this test runs under Xvfb";
  // A main window is there: the notices are not kept over it.
  GtkWidget* main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(main);
  // The test is the main loop: a posted closure runs at once.
  GtkNotices notices([](std::function<void()> closure) {
    closure();
    return true;
  });
  notices.show(platform::NoticeKind::Warning, "Tarvix", "le document a changé");
  notices.show(platform::NoticeKind::Information, "Tarvix", "deuxième");
  notices.show(platform::NoticeKind::Error, "Tarvix", "troisième");

  auto texts_of = [](const std::vector<std::pair<GtkWidget*, std::string>>& shown) {
    std::vector<std::string> texts;
    for (const auto& [widget, text] : shown) texts.push_back(text);
    std::sort(texts.begin(), texts.end());
    return texts;
  };
  auto shown = open_notices();
  ASSERT_EQ(texts_of(shown), (std::vector<std::string>{"deuxième", "le document a changé", "troisième"}));
  for (const auto& [widget, text] : shown) {
    SCOPED_TRACE(text);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(widget)), nullptr);
    EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(widget)));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(widget)), "Tarvix");
  }
  // Closed as the user closes it, one in the middle: its button answers, the others stay.
  for (const auto& [widget, text] : shown) {
    if (text == "deuxième") gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
  }
  EXPECT_EQ(texts_of(open_notices()), (std::vector<std::string>{"le document a changé", "troisième"}));
  // The main window going takes none of them with it.
  gtk_widget_destroy(main);
  shown = open_notices();
  EXPECT_EQ(shown.size(), 2u);
  for (const auto& [widget, text] : shown) gtk_widget_destroy(widget);
  EXPECT_TRUE(open_notices().empty());
}

}  // namespace
}  // namespace tarvix::linux_platform
