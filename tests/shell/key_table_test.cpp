/*
 * Tests the keyboard shortcut table and the handler built on it, in three layers. shortcut_for is
 * checked as a pure function of a key, Ctrl, Shift, view mode and fullscreen. virtual_key_of turns
 * a KeyPress (pressed keysym, the key's keysym in each layout group, X key code) into a table key,
 * and the two are then checked together across Latin and non-Latin layouts. The KeyHandler fixture
 * installs the real handler on the fake "document" view, with hooks that record tab openings,
 * prints and find requests. The handler answers at once whether the page loses the key, but the
 * action only runs when posted main-loop work is drained, so each press runs run_posted.
 */
#include "shell/key_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/fake/fake_services.h"
#include "shell/modes.h"
#include "shell/ui_state.h"
#include "support/app_fixture.h"
#include "tabs/tab_list.h"

namespace tarvix::shell {
namespace {

using Action = ShortcutAction;
using Expected = std::optional<Action>;
using PerMode = std::array<Expected, 5>;  // accueil, lecture, edition, caviardage, modification

// Indexed in step with PerMode: expected[m] is the answer for kModes[m], so reordering either
// array shifts every case's expectation.
constexpr std::array<ViewMode, 5> kModes{ViewMode::Home, ViewMode::Reading, ViewMode::Annotate, ViewMode::Redact,
                                         ViewMode::TextEdit};
// A nullopt answer means the key is left to the page; the handler does not take it.
constexpr Expected kNone = std::nullopt;

// X keysyms and key codes the tests press.
constexpr std::uint32_t kTabKeysym = 0xff09;
constexpr std::uint32_t kLeftTabKeysym = 0xfe20;
constexpr std::uint32_t kEscapeKeysym = 0xff1b;
constexpr std::uint32_t kF11Keysym = 0xffc8;
constexpr std::uint32_t kCyrillicShchaKeysym = 0x6dd;  // the key of O on a Russian layout
constexpr std::uint32_t kArabicKhahKeysym = 0x5ce;     // the key of O on an Arabic layout
// X key codes name physical places, not letters. kKeycodeO is also paired with the Cyrillic and
// Arabic keysyms below, so the place-based fallback has to map them to 'O'.
constexpr std::uint32_t kKeycodeO = 32;
constexpr std::uint32_t kKeycodeTab = 23;
constexpr std::uint32_t kKeycodeF11 = 95;

// Each case is checked once per mode. Several cases set fullscreen on purpose, so a Ctrl or
// Ctrl+Shift result is also shown not to depend on it.
TEST(KeyTable, EachKeyInEachModeWithAndWithoutFullscreen) {
  struct Case {
    std::string name;
    std::uint8_t key;
    bool control;
    bool shift;
    bool fullscreen;
    PerMode expected;
  };
  // Fills all five modes with one answer, for keys whose outcome does not depend on the mode, such
  // as F11.
  const auto all = [](Expected e) { return PerMode{e, e, e, e, e}; };
  // From these cases, Shift is ignored for letters and F11, but it turns Ctrl+Tab into
  // PreviousTab. Esc is taken only in fullscreen and only without Ctrl, and Ctrl on F11 or Esc
  // always leaves the key to the page. Ctrl+S appears only to prove it is not in the table.
  const std::vector<Case> cases = {
      {"Ctrl+O opens the dialog at home and in reading only", 'O', true, false, false,
       {Action::OpenFile, Action::OpenFile, kNone, kNone, kNone}},
      {"Ctrl+Shift+O is Ctrl+O", 'O', true, true, true, {Action::OpenFile, Action::OpenFile, kNone, kNone, kNone}},
      {"O alone is the page's", 'O', false, false, false, all(kNone)},
      {"Ctrl+E enters annotating from reading and leaves it from annotating", 'E', true, false, false,
       {kNone, Action::ToggleEditor, Action::ToggleEditor, kNone, kNone}},
      {"Ctrl+P prints in reading only", 'P', true, false, false, {kNone, Action::Print, kNone, kNone, kNone}},
      {"Ctrl+Tab goes to the next tab wherever a document is shown", kKeyTab, true, false, false,
       {kNone, Action::NextTab, Action::NextTab, Action::NextTab, Action::NextTab}},
      {"Ctrl+Shift+Tab goes back", kKeyTab, true, true, true,
       {kNone, Action::PreviousTab, Action::PreviousTab, Action::PreviousTab, Action::PreviousTab}},
      {"Tab alone moves the page's focus", kKeyTab, false, false, false, all(kNone)},
      {"Ctrl+W closes the tab wherever a document is shown", 'W', true, false, false,
       {kNone, Action::CloseTab, Action::CloseTab, Action::CloseTab, Action::CloseTab}},
      {"F11 toggles fullscreen", kKeyF11, false, false, false, all(Action::ToggleFullscreen)},
      {"F11 also leaves fullscreen", kKeyF11, false, false, true, all(Action::ToggleFullscreen)},
      {"Shift+F11 toggles fullscreen", kKeyF11, false, true, false, all(Action::ToggleFullscreen)},
      {"Ctrl+F11 is the page's", kKeyF11, true, false, true, all(kNone)},
      {"Esc outside fullscreen is the page's", kKeyEscape, false, false, false, all(kNone)},
      {"Esc in fullscreen leaves it", kKeyEscape, false, false, true, all(Action::ToggleFullscreen)},
      {"Shift+Esc in fullscreen leaves it", kKeyEscape, false, true, true, all(Action::ToggleFullscreen)},
      {"Ctrl+Esc in fullscreen is the page's", kKeyEscape, true, false, true, all(kNone)},
      {"Ctrl+F opens the find box in reading; the editing pages find on their own", 'F', true, false, false,
       {kNone, Action::FindInDocument, kNone, kNone, kNone}},
      {"Ctrl+Shift+F is Ctrl+F, also in fullscreen", 'F', true, true, true,
       {kNone, Action::FindInDocument, kNone, kNone, kNone}},
      {"F alone is the page's", 'F', false, false, false, all(kNone)},
      {"Ctrl+S is the editing page's", 'S', true, false, false, all(kNone)},
  };
  for (const auto& c : cases) {
    for (std::size_t m = 0; m < kModes.size(); ++m) {
      // The trace carries the case name and the mode word, so a failure says which of the five
      // modes disagreed.
      SCOPED_TRACE(c.name + " / mode " + std::string(mode_word(kModes[m])));
      EXPECT_EQ(shortcut_for(c.key, c.control, c.shift, kModes[m], c.fullscreen), c.expected[m]);
    }
  }
}

// Exhaustive sweep: every key code from 0 to 255 that is not in table_keys, in every mode, under
// every mix of the three flags, must give kNone. Bit 0 of flags is Ctrl, bit 1 is Shift and bit 2
// is fullscreen. For example, flags 5 means Ctrl in fullscreen without Shift.
TEST(KeyTable, NoOtherKeyIsEverTakenFromThePage) {
  // Must list exactly the keys the table answers to. A key added to the table but not here makes
  // this sweep fail on it.
  const std::vector<int> table_keys = {kKeyTab, kKeyEscape, 'E', 'F', 'O', 'P', 'W', kKeyF11};
  for (int key = 0; key < 256; ++key) {
    if (std::find(table_keys.begin(), table_keys.end(), key) != table_keys.end()) continue;
    for (ViewMode mode : kModes) {
      for (int flags = 0; flags < 8; ++flags) {
        SCOPED_TRACE("key " + std::to_string(key) + " flags " + std::to_string(flags));
        EXPECT_EQ(shortcut_for(static_cast<std::uint8_t>(key), flags & 1, flags & 2, mode, flags & 4), kNone);
      }
    }
  }
}

// Each KeyPress lists the pressed keysym, the key's keysym in each layout group, and the X key
// code. These cases fix the order of lookup: a Latin letter from the layout is uppercased, and
// only when no layout offers one is the physical place used. For example, Cyrillic beside English
// with groups {Shcha, 'j'} gives 'J' from the groups. With an empty group list, key code 26 gives
// 'E' by place. An unknown place such as 200 gives nullopt.
TEST(KeyTable, VirtualKeyFollowsTheLayoutThenThePhysicalKey) {
  struct Case {
    std::string name;
    platform::KeyPress key;
    std::optional<std::uint8_t> expected;
  };
  // Lower and upper case keysyms both give the capital. The left tab that Shift+Tab produces still
  // maps to kKeyTab, so the table only sees Tab plus the Shift flag.
  const std::vector<Case> cases = {
      {"a Latin letter", {'o', {'o'}, kKeycodeO}, 'O'},
      {"a capital letter (Shift held)", {'O', {'o'}, kKeycodeO}, 'O'},
      {"a French layout names the letter where it is", {'a', {'a'}, 24}, 'A'},
      {"Russian only: the key's place", {kCyrillicShchaKeysym, {kCyrillicShchaKeysym}, kKeycodeO}, 'O'},
      {"Arabic only: the key's place", {kArabicKhahKeysym, {kArabicKhahKeysym}, kKeycodeO}, 'O'},
      {"Russian active beside English: the English letter",
       {kCyrillicShchaKeysym, {kCyrillicShchaKeysym, 'j'}, 44}, 'J'},
      {"no layout list at all: the key's place", {kCyrillicShchaKeysym, {}, 26}, 'E'},
      {"Tab", {kTabKeysym, {kTabKeysym}, kKeycodeTab}, kKeyTab},
      {"Shift+Tab gives the left tab", {kLeftTabKeysym, {kTabKeysym}, kKeycodeTab}, kKeyTab},
      {"Escape", {kEscapeKeysym, {kEscapeKeysym}, 9}, kKeyEscape},
      {"F11", {kF11Keysym, {kF11Keysym}, kKeycodeF11}, kKeyF11},
      {"a digit is no key of ours", {'1', {'1'}, 10}, std::nullopt},
      {"an unknown key of another script", {kCyrillicShchaKeysym, {kCyrillicShchaKeysym}, 200}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(virtual_key_of(c.key), c.expected);
  }
}

// Chains virtual_key_of into shortcut_for in Reading, windowed, with Ctrl held. On Latin layouts
// (Dvorak, Colemak, Bépo) the printed symbol decides, so Ctrl on the US W key under Dvorak gives
// ',' and takes nothing, even with a US group listed beside it. A non-Latin keysym looks to a
// Latin group first. With Russian beside Dvorak on the US E key, the group's '.' gives kNone
// rather than falling back to the place E, which would be ToggleEditor in reading.
TEST(KeyTable, ShortcutsFollowTheLettersOfALatinLayoutAndThePlaceOfOtherScripts) {
  // X key codes, named by what a US keyboard prints on them.
  constexpr std::uint32_t kUsW = 25, kUsE = 26, kUsR = 27, kUsP = 33, kUsRightBracket = 35, kUsS = 39, kUsD = 40,
                          kUsComma = 59;
  // Latin-1 keysym for é, which Bépo puts on the US W key; it is not a table letter.
  constexpr std::uint32_t kEacute = 0xe9;
  constexpr std::uint32_t kCyrillicTse = 0x6c3;   // Russian, where US has W
  constexpr std::uint32_t kCyrillicU = 0x6d5;     // Russian, where US has E
  constexpr std::uint32_t kCyrillicYeru = 0x6d9;  // Russian, where US has S
  constexpr std::uint32_t kGreekOmicron = 0x7ef;  // Greek, where US has O
  struct Case {
    std::string layout;
    std::string physical_key;
    platform::KeyPress key;  // with Ctrl held, in reading
    Expected expected;
  };
  // Builds a KeyPress with Ctrl on and Shift and Alt off. Its fields are, in order, keysym,
  // groups, key code, Ctrl, Shift and Alt, the same order the fixture's key() uses.
  const auto ctrl = [](std::uint32_t keysym, std::vector<std::uint32_t> groups, std::uint32_t keycode) {
    return platform::KeyPress{keysym, std::move(groups), keycode, true, false, false};
  };
  const std::vector<Case> cases = {
      {"Dvorak", "US W (its ,)", ctrl(',', {','}, kUsW), kNone},
      {"Dvorak beside US", "US W (its ,)", ctrl(',', {',', 'w'}, kUsW), kNone},
      {"Dvorak", "US E (its .)", ctrl('.', {'.'}, kUsE), kNone},
      {"Dvorak", "US S (its O)", ctrl('o', {'o'}, kUsS), Action::OpenFile},
      {"Dvorak", "US D (its E)", ctrl('e', {'e'}, kUsD), Action::ToggleEditor},
      {"Dvorak", "US , (its W)", ctrl('w', {'w'}, kUsComma), Action::CloseTab},
      {"Colemak", "US ; (its O)", ctrl('o', {'o'}, 47), Action::OpenFile},
      {"Colemak", "US P (its ;)", ctrl(';', {';'}, kUsP), kNone},
      {"Colemak", "US R (its P)", ctrl('p', {'p'}, kUsR), Action::Print},
      {"Colemak", "US E (its F)", ctrl('f', {'f'}, kUsE), Action::FindInDocument},
      {"Bépo", "US W (its é)", ctrl(kEacute, {kEacute}, kUsW), kNone},
      {"Bépo beside US", "US W (its é)", ctrl(kEacute, {kEacute, 'w'}, kUsW), kNone},
      {"Bépo", "US E (its P)", ctrl('p', {'p'}, kUsE), Action::Print},
      {"Bépo", "US R (its O)", ctrl('o', {'o'}, kUsR), Action::OpenFile},
      {"Bépo", "US ] (its W)", ctrl('w', {'w'}, kUsRightBracket), Action::CloseTab},
      {"Russian", "US W (its Ц)", ctrl(kCyrillicTse, {kCyrillicTse}, kUsW), Action::CloseTab},
      {"Russian", "US O (its Щ)", ctrl(kCyrillicShchaKeysym, {kCyrillicShchaKeysym}, kKeycodeO), Action::OpenFile},
      {"Arabic", "US O (its خ)", ctrl(kArabicKhahKeysym, {kArabicKhahKeysym}, kKeycodeO), Action::OpenFile},
      {"Greek", "US O (its ο)", ctrl(kGreekOmicron, {kGreekOmicron}, kKeycodeO), Action::OpenFile},
      {"Russian beside Dvorak", "US S (Dvorak's O)", ctrl(kCyrillicYeru, {kCyrillicYeru, 'o'}, kUsS),
       Action::OpenFile},
      {"Russian beside Dvorak", "US E (Dvorak's .)", ctrl(kCyrillicU, {kCyrillicU, '.'}, kUsE), kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout + ", " + c.physical_key);
    const auto virtual_key = virtual_key_of(c.key);
    // A key with no virtual key counts as kNone without consulting the table.
    const Expected action =
        virtual_key ? shortcut_for(*virtual_key, true, false, ViewMode::Reading, false) : kNone;
    EXPECT_EQ(action, c.expected);
  }
}

// The open dialog as the user cancels it, counted.
class CancelledDialogs : public platform::Dialogs {
 public:
  // Save requests are cancelled too but not counted; only the open dialog is under test.
  void choose_save_path(const platform::SaveRequest&, platform::SaveAnswer answered) override { answered(std::nullopt); }
  // Counts each time the dialog is shown, then cancels it, so a test can see that Ctrl+O reached
  // the dialog without any file being opened.
  void choose_open_path(const platform::OpenRequest&, platform::OpenAnswer answered) override {
    ++shown;
    answered(std::nullopt);
  }
  int shown = 0;
};

// SetUp wires notices, dialogs and recording hooks into the app before install_shortcut_handler.
// The assert then checks that a key handler landed on the document view.
class KeyHandler : public testing::AppFixture {
 protected:
  void SetUp() override {
    window_ = &make_main_window();
    app_.notices = &notices_;
    app_.dialogs = &dialogs_;
    // Records the path instead of opening anything, so tab switching is observed through opened_
    // alone.
    hooks_.tabs.open_document = [this](App&, const std::string& path) { opened_.push_back(path); };
    hooks_.print_shown_document = [this](App&) -> Result<Done, std::string> {
      ++prints_;
      return Done{};
    };
    // Counts the request and answers at once with find_answer_. That answer is a success by
    // default, and a test sets a failure to check journalling.
    hooks_.open_reader_find = [this](App&, std::function<void(Result<Done, std::string>)> answered) {
      ++finds_;
      answered(find_answer_);
    };
    install_shortcut_handler(app_, hooks_);
    ASSERT_TRUE(document().key_handler);
  }

  fake::FakeWebView& document() { return *window_->fake_web_view("document"); }

  // The view mode is not set directly; it is derived from two pieces of state. The editor kind
  // follows the mode, and every mode but Home shows /tmp/report.pdf. Reading is a shown document
  // with EditorKind::None. The assert checks that current_view_mode reads back the intended mode.
  void set_mode(ViewMode mode) {
    EditorKind kind = EditorKind::None;
    if (mode == ViewMode::Annotate) kind = EditorKind::Annotate;
    if (mode == ViewMode::Redact) kind = EditorKind::Redact;
    if (mode == ViewMode::TextEdit) kind = EditorKind::TextEdit;
    state_.editor_kind.set(static_cast<std::uint8_t>(kind));
    state_.current_document.set(mode == ViewMode::Home ? std::nullopt
                                                       : std::optional<std::filesystem::path>("/tmp/report.pdf"));
    ASSERT_EQ(current_view_mode(state_), mode);
  }

  // Activates one tab per path in order, then marks tabs[active] as active. For example, {a, b, c}
  // with 0 leaves a active.
  void open_tabs(std::vector<std::string> paths, std::size_t active) {
    app_.tabs.tab_list.with([&](tabs::TabList& list) {
      for (const auto& path : paths) tabs::activate_tab_for_path(list, path);
      list.active = list.tabs[active].id;
    });
  }

  // Presses the key; true when it was kept from the page. The action runs from the main loop.
  bool press(platform::KeyPress key) {
    // The handler's boolean is its synchronous verdict. The action itself waits in the posted
    // queue until run_posted drains it.
    const bool taken = document().key_handler(key);
    shell_.run_posted();
    return taken;
  }

  // A single-group press, enough whenever the layout fallback is not under test.
  static platform::KeyPress key(std::uint32_t keysym, std::uint32_t keycode, bool control, bool shift = false,
                                bool alt = false) {
    return {keysym, {keysym}, keycode, control, shift, alt};
  }

  fake::FakeWindow* window_ = nullptr;
  fake::FakeNotices notices_;
  CancelledDialogs dialogs_;
  ModeHooks hooks_;
  std::vector<std::string> opened_;
  int prints_ = 0;
  int finds_ = 0;
  Result<Done, std::string> find_answer_ = Done{};
};

// Esc toggles fullscreen only while in it, so the same Esc press is taken once and then left to
// the page.
TEST_F(KeyHandler, F11ThenEscLeavesFullscreen) {
  set_mode(ViewMode::Reading);
  EXPECT_TRUE(press(key(kF11Keysym, kKeycodeF11, false)));
  EXPECT_TRUE(window_->fullscreen);
  EXPECT_TRUE(press(key(kEscapeKeysym, 9, false)));
  EXPECT_FALSE(window_->fullscreen);
  // Windowed again, Esc is the page's.
  EXPECT_FALSE(press(key(kEscapeKeysym, 9, false)));
  EXPECT_FALSE(window_->fullscreen);
}

// Alt alone hands the key to the desktop, even F11. With Ctrl also held, the press is treated as
// plain Ctrl, so Ctrl+Alt+O still opens the dialog.
TEST_F(KeyHandler, AltKeysAreTheDesktops) {
  set_mode(ViewMode::Reading);
  EXPECT_FALSE(press(key(kF11Keysym, kKeycodeF11, false, false, true)));
  EXPECT_FALSE(window_->fullscreen);
  // Ctrl+Alt is a plain key press with Ctrl.
  EXPECT_TRUE(press(key('o', kKeycodeO, true, false, true)));
  EXPECT_EQ(dialogs_.shown, 1);
}

// The Cyrillic keysym reaches the table through its O place. In Annotate, Ctrl+O is not in the
// table, so the key is not taken and the dialog count stays at 1.
TEST_F(KeyHandler, CtrlOOnACyrillicLayoutOpensTheDialogAtHome) {
  set_mode(ViewMode::Home);
  EXPECT_TRUE(press(key(kCyrillicShchaKeysym, kKeycodeO, true)));
  EXPECT_EQ(dialogs_.shown, 1);
  set_mode(ViewMode::Annotate);
  EXPECT_FALSE(press(key(kCyrillicShchaKeysym, kKeycodeO, true)));
  EXPECT_EQ(dialogs_.shown, 1);
}

// With a, b, c open and a active, Ctrl+Shift+Tab wraps back to c. The next Ctrl+Tab then gives b,
// not a, because the recording hook never switches the active tab, so a is still active.
TEST_F(KeyHandler, CtrlShiftTabGoesToThePreviousTabWrapping) {
  set_mode(ViewMode::Reading);
  open_tabs({"/tmp/a.pdf", "/tmp/b.pdf", "/tmp/c.pdf"}, 0);
  EXPECT_TRUE(press(key(kLeftTabKeysym, kKeycodeTab, true, true)));
  EXPECT_EQ(opened_, std::vector<std::string>{"/tmp/c.pdf"});
  EXPECT_TRUE(press(key(kTabKeysym, kKeycodeTab, true)));
  EXPECT_EQ(opened_.back(), "/tmp/b.pdf");
}

// No tab is open here, yet Ctrl+W is still taken from the page; it simply has nothing to close.
TEST_F(KeyHandler, CtrlWWithoutActiveTabIsTakenAndDoesNothing) {
  set_mode(ViewMode::Reading);
  EXPECT_TRUE(press(key('w', 25, true)));
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(document().navigations.empty());
  EXPECT_TRUE(document().events.empty());
}

// In Annotate, Ctrl+E is passed to the page as kLeaveEditorEvent with the JSON payload "null". In
// Redact the table has no Ctrl+E, so nothing more is sent.
TEST_F(KeyHandler, CtrlEInAnnotatingAsksThePageToLeave) {
  set_mode(ViewMode::Annotate);
  EXPECT_TRUE(press(key('e', 26, true)));
  ASSERT_EQ(document().events.size(), 1u);
  EXPECT_EQ(document().events[0], std::make_pair(std::string(kLeaveEditorEvent), std::string("null")));
  set_mode(ViewMode::Redact);
  EXPECT_FALSE(press(key('e', 26, true)));
  EXPECT_EQ(document().events.size(), 1u);
}

// From Reading, Ctrl+E navigates the document view to the viewer page that hosts annotation.
TEST_F(KeyHandler, CtrlEInReadingOpensTheAnnotatePage) {
  set_mode(ViewMode::Reading);
  EXPECT_TRUE(press(key('e', 26, true)));
  ASSERT_EQ(document().navigations.size(), 1u);
  EXPECT_EQ(document().navigations[0], "tarvix-app://localhost/pdfjs/web/viewer.html");
}

// At Home, Ctrl+P is not in the table, so the print hook stays untouched.
TEST_F(KeyHandler, CtrlPPrintsInReadingAndReachesThePageAtHome) {
  set_mode(ViewMode::Home);
  EXPECT_FALSE(press(key('p', 33, true)));
  EXPECT_EQ(prints_, 0);
  set_mode(ViewMode::Reading);
  EXPECT_TRUE(press(key('p', 33, true)));
  EXPECT_EQ(prints_, 1);
}

TEST_F(KeyHandler, CtrlFInReadingOpensTheViewersFindBoxAndElsewhereReachesThePage) {
  constexpr std::uint32_t kKeycodeF = 41;
  constexpr std::uint32_t kArabicBehKeysym = 0x5c8;  // the key of F on an Arabic layout
  struct Case {
    std::string name;
    ViewMode mode;
    platform::KeyPress key;
    bool taken;
    int finds;
  };
  const std::vector<Case> cases = {
      {"reading", ViewMode::Reading, key('f', kKeycodeF, true), true, 1},
      {"reading, Arabic layout only", ViewMode::Reading, key(kArabicBehKeysym, kKeycodeF, true), true, 1},
      {"annotating: the page's own find bar", ViewMode::Annotate, key('f', kKeycodeF, true), false, 0},
      {"redacting", ViewMode::Redact, key('f', kKeycodeF, true), false, 0},
      {"editing lines", ViewMode::TextEdit, key('f', kKeycodeF, true), false, 0},
      {"home", ViewMode::Home, key('f', kKeycodeF, true), false, 0},
      {"F without Ctrl is typed", ViewMode::Reading, key('f', kKeycodeF, false), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // finds_ is reset for each case but the document's events are not, so the empty check below
    // covers every case run so far.
    finds_ = 0;
    set_mode(c.mode);
    EXPECT_EQ(press(c.key), c.taken);
    EXPECT_EQ(finds_, c.finds);
    // Editing pages are never sent a find event by the key: they saw the key themselves.
    EXPECT_TRUE(document().events.empty());
  }
  // Every case either succeeded or never asked for the find box, so nothing was journalled.
  EXPECT_TRUE(journal_lines().empty());
}

TEST_F(KeyHandler, AFindBoxThatDoesNotOpenIsJournalled) {
  set_mode(ViewMode::Reading);
  // The find hook will answer with this failure. The journal line is expected to be this text
  // after a fixed prefix.
  find_answer_ = fail(std::string("lecteur PDF : open_find sans effet"));
  EXPECT_TRUE(press(key('f', 41, true)));
  EXPECT_EQ(finds_, 1);
  EXPECT_EQ(journal_lines(),
            std::vector<std::string>{"Ouverture de la recherche impossible : lecteur PDF : open_find sans effet"});
}

// The handler is called without draining, the mode is changed, and only then does run_posted run
// the action. Nothing happens, which shows the action reads the mode again when it runs rather
// than using the mode at key time.
TEST_F(KeyHandler, TheModeIsReadAgainWhenTheActionRuns) {
  set_mode(ViewMode::Reading);
  EXPECT_TRUE(document().key_handler(key('e', 26, true)));
  // An editing page was entered before the posted action ran: Ctrl+E from reading does nothing now.
  set_mode(ViewMode::Redact);
  shell_.run_posted();
  EXPECT_TRUE(document().navigations.empty());
  EXPECT_TRUE(document().events.empty());
}

using KeyHandlerSetUp = testing::AppFixture;

// No main window is made here, so there is no document view. Installing then journals one line
// instead of failing silently.
TEST_F(KeyHandlerSetUp, WithoutDocumentViewTheFailureIsJournalled) {
  install_shortcut_handler(app_, ModeHooks{});
  const auto lines = journal_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Raccourcis clavier indisponibles : vue document absente");
}

}  // namespace
}  // namespace tarvix::shell
