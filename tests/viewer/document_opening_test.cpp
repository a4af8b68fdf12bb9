/*
 * Checks that position_fragment writes a PDF position as a URL fragment: page 1 with no zoom gives
 * an empty string, page 1 drops the page part, and the zoom becomes a percent rounded to a tenth,
 * so 1.2549 gives 125.49 and then "125.5". It must use a point even under a French locale, whose
 * decimal separator is a comma.
 */
#include "viewer/document_opening.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/french_locale.h"

namespace tarvix::viewer {
namespace {

TEST(PositionFragment, WritesPageAndZoomWithAPointWhateverTheLocale) {
  struct Case {
    const char* name;
    std::uint32_t page;
    std::optional<double> zoom;
    const char* expected;
  };
  const Case cases[] = {
      {"first page, no zoom", 1, std::nullopt, ""},
      {"page only", 12, std::nullopt, "page=12"},
      {"whole percent", 12, 1.25, "page=12&zoom=125"},
      {"one decimal", 3, 1.2549, "page=3&zoom=125.5"},
      {"zoom only", 1, 0.5, "zoom=50"},
      {"rounded to a tenth", 1, 0.33333, "zoom=33.3"},
  };
  // The cases run twice, the second time with a French locale held only for that pass; the assert
  // stops the test if none could be made, so it cannot pass without trying the comma locale.
  for (const bool french : {false, true}) {
    std::optional<testing::ScopedFrenchLocale> locale;
    if (french) {
      locale.emplace();
      ASSERT_TRUE(testing::ScopedFrenchLocale::active()) << "no French locale could be made";
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (french ? " (French locale)" : ""));
      EXPECT_EQ(position_fragment(c.page, c.zoom), c.expected);
    }
  }
}

}  // namespace
}  // namespace tarvix::viewer
