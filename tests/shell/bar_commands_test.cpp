/*
 * Exercises three bar commands on an app fixture. chrome_metrics takes the measured top and bottom
 * bar heights, rounds them and refuses values outside 0 to 500. It stores them and, when a main
 * window exists, also resizes the document view and writes one journal line with point decimals.
 * redaction_zones pushes the state to the bar on every call, while editor_modified pushes only
 * when the flag changes.
 */
#include "shell/bar_commands.h"

#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/french_locale.h"

namespace tarvix::shell {
namespace {

using Kind = fake::RecordingResponder::Kind;

class BarCommands : public testing::AppFixture {
 protected:
  BarCommands() { register_bar_commands(registry_); }
  CommandRegistry registry_;
};

TEST_F(BarCommands, ChromeMetricsStoresAppliesAndJournals) {
  auto& window = make_main_window();
  auto reply = call("chrome_metrics", R"({"top": 52, "bottom": 34})", registry_);
  EXPECT_EQ(reply->text(), "null");
  EXPECT_EQ(app_.bar.bar_metrics.get(), (BarMetrics{52, 34}));
  // The document view goes below the 52 px top bar at full width; its height is 800 − 52 − 34 =
  // 714.
  EXPECT_EQ(window.fake_web_view("document")->position().value(), (platform::Position{0, 52}));
  EXPECT_EQ(window.fake_web_view("document")->size().value(), (platform::Size{1100, 714}));
  auto lines = journal_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "barres mesurées : 52.0 et 34.0 px physiques ; fenêtre 1100x800, document 1100x714 à (0, 52) ; "
            "appliqué : 1100x714 à (0, 52)");
  EXPECT_EQ(pushes_, 0);  // the bar does not show these values
}

TEST_F(BarCommands, ChromeMetricsJournalsPointDecimalsWhateverTheLocale) {
  struct Case {
    const char* name;
    bool french;
  };
  const Case cases[] = {{"C locale", false}, {"French locale", true}};
  auto& window = make_main_window();
  (void)window;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Optional so the French locale lives only for its own row.
    std::optional<testing::ScopedFrenchLocale> locale;
    if (c.french) {
      locale.emplace();
      ASSERT_TRUE(testing::ScopedFrenchLocale::active()) << "no French locale could be made";
    }
    const std::size_t before = journal_lines().size();
    call("chrome_metrics", R"({"top": 52.3, "bottom": 34})", registry_);
    const auto lines = journal_lines();
    ASSERT_EQ(lines.size(), before + 1);
    // rfind at 0 is a prefix test: 52.3 must be written with a point even under a locale that
    // writes decimals with a comma.
    EXPECT_EQ(lines.back().rfind("barres mesurées : 52.3 et 34.0 px physiques ; ", 0), 0u) << lines.back();
  }
}

TEST_F(BarCommands, ChromeMetricsRoundsAndRefusesOutOfRangeValues) {
  struct Case {
    const char* name;
    const char* args;
    std::optional<BarMetrics> stored;
  };
  // 52.5 rounds to 53 and −0.0 stores 0. 500 is accepted but 500.4 is refused, though it would
  // round to 500, so the range is checked before rounding.
  const Case cases[] = {
      {"half rounds up", R"({"top": 52.5, "bottom": 34})", BarMetrics{53, 34}},
      {"minus zero is zero", R"({"top": -0.0, "bottom": 34})", BarMetrics{0, 34}},
      {"500 is the limit", R"({"top": 500, "bottom": 0})", BarMetrics{500, 0}},
      {"above 500", R"({"top": 500.4, "bottom": 34})", std::nullopt},
      {"negative", R"({"top": 52, "bottom": -1})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each row so a refused value shows as nothing stored.
    app_.bar.bar_metrics.set(std::nullopt);
    auto reply = call("chrome_metrics", c.args, registry_);
    EXPECT_EQ(reply->kind(), Kind::Json);
    // Refused values still reply JSON null, not an error.
    EXPECT_EQ(reply->text(), "null");
    EXPECT_EQ(app_.bar.bar_metrics.get(), c.stored);
  }
  EXPECT_TRUE(journal_lines().empty());  // no window: nothing applied, nothing written
}

TEST_F(BarCommands, ChromeMetricsWithAWrongSecondValueStoresNothing) {
  // A string for bottom is an error, and top is not stored either, though it was valid.
  auto reply = call("chrome_metrics", R"({"top": 10, "bottom": "34"})", registry_);
  EXPECT_EQ(reply->kind(), Kind::Error);
  EXPECT_FALSE(app_.bar.bar_metrics.get().has_value());
}

TEST_F(BarCommands, RedactionZonesPushesEveryTime) {
  call("redaction_zones", R"({"count": 3})", registry_);
  call("redaction_zones", R"({"count": 3})", registry_);
  EXPECT_EQ(state_.redaction_zone_count.get(), 3u);
  // The same count twice still gives two pushes.
  EXPECT_EQ(pushes_, 2);
}

TEST_F(BarCommands, EditorModifiedPushesOnlyOnChange) {
  call("editor_modified", R"({"modified": true})", registry_);
  call("editor_modified", R"({"modified": true})", registry_);
  EXPECT_TRUE(state_.editor_unsaved.get());
  EXPECT_EQ(pushes_, 1);
  call("editor_modified", R"({"modified": false})", registry_);
  EXPECT_EQ(pushes_, 2);
}

}  // namespace
}  // namespace tarvix::shell
