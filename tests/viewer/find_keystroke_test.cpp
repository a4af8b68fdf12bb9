#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/viewer_bridge.h"
#include "viewer/viewer_fixture.h"

namespace tarvix::viewer {
namespace {

using testing::ViewerFixture;

class FindKeystroke : public ViewerFixture {
 protected:
  fake::FakeWebView& document() { return *shell_.fake_window("main")->fake_web_view("document"); }
};

TEST_F(FindKeystroke, TheFocusMovesIntoTheDocumentThenTheViewerOpensItsFindBox) {
  auto sent = send_find_keystroke(bridge_);
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(document().focused, 1);
  ASSERT_EQ(frame_.asked(), std::vector<std::string>{"attach"});
  frame_.answer_text(0, "s1");
  EXPECT_EQ(frame_.asked(), (std::vector<std::string>{"attach", "find s1"}));
}

TEST_F(FindKeystroke, WhenTheFocusCannotMoveNothingIsAsked) {
  document().fail_focus = true;
  auto sent = send_find_keystroke(bridge_);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "focus refused (0x80004005)");
  EXPECT_TRUE(frame_.asked().empty());
}

TEST_F(FindKeystroke, WithoutAViewerShownNoFindIsSent) {
  ASSERT_TRUE(send_find_keystroke(bridge_).ok());
  frame_.answer_failure(0, testing::ViewerFrameError::NoViewer);
  EXPECT_EQ(frame_.asked(), std::vector<std::string>{"attach"});
}

}  // namespace
}  // namespace tarvix::viewer
