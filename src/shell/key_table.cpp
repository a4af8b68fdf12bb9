#include "shell/key_table.h"

#include "tabs/tab_list.h"

#include <array>
#include <memory>
#include <utility>

#include "app/notices.h"
#include "base/internal_texts.h"

namespace tarvix::shell {

namespace {

constexpr std::uint32_t kKeysymTab = 0xff09;
constexpr std::uint32_t kKeysymLeftTab = 0xfe20;  // what Shift+Tab gives
constexpr std::uint32_t kKeysymEscape = 0xff1b;
constexpr std::uint32_t kKeysymF1 = 0xffbe;
constexpr std::uint32_t kKeysymF12 = 0xffc9;
constexpr std::uint8_t kKeyF1 = 0x70;

// X key codes (evdev + 8) of a US keyboard's letter rows, for layouts without Latin letters.
struct KeyPlace {
  std::uint32_t keycode;
  std::uint8_t virtual_key;
};
constexpr std::array<KeyPlace, 26 + 3> kUsPlaces{{
    {24, 'Q'}, {25, 'W'}, {26, 'E'}, {27, 'R'}, {28, 'T'}, {29, 'Y'}, {30, 'U'}, {31, 'I'}, {32, 'O'}, {33, 'P'},
    {38, 'A'}, {39, 'S'}, {40, 'D'}, {41, 'F'}, {42, 'G'}, {43, 'H'}, {44, 'J'}, {45, 'K'}, {46, 'L'},
    {52, 'Z'}, {53, 'X'}, {54, 'C'}, {55, 'V'}, {56, 'B'}, {57, 'N'}, {58, 'M'},
    {9, kKeyEscape}, {23, kKeyTab}, {95, kKeyF11},
}};

std::optional<std::uint8_t> virtual_key_of_keysym(std::uint32_t keysym) {
  if (keysym >= 'a' && keysym <= 'z') return static_cast<std::uint8_t>(keysym - 'a' + 'A');
  if (keysym >= 'A' && keysym <= 'Z') return static_cast<std::uint8_t>(keysym);
  if (keysym == kKeysymTab || keysym == kKeysymLeftTab) return kKeyTab;
  if (keysym == kKeysymEscape) return kKeyEscape;
  if (keysym >= kKeysymF1 && keysym <= kKeysymF12) return static_cast<std::uint8_t>(kKeyF1 + (keysym - kKeysymF1));
  return std::nullopt;
}

// True for a character of a script other than Latin (Cyrillic, Greek, Arabic, Hebrew, Thai, kana,
// Hangul...), or for no symbol at all: the keys whose letter no shortcut can be matched against.
// Latin letters of any language, digits, punctuation, dead keys and function keys are not.
bool is_other_script(std::uint32_t keysym) {
  constexpr std::uint32_t kNoSymbol = 0;
  constexpr std::uint32_t kUnicodeKeysym = 0x01000000;  // X keysyms for characters are this + code point
  if (keysym == kNoSymbol) return true;
  if (keysym >= kUnicodeKeysym) {
    const std::uint32_t code_point = keysym - kUnicodeKeysym;
    const bool latin = code_point < 0x0370                                // Latin and its extensions, IPA
                       || (code_point >= 0x1E00 && code_point < 0x1F00)  // Latin Extended Additional
                       || (code_point >= 0x2000 && code_point < 0x2C00)  // punctuation and symbols
                       || (code_point >= 0x2C60 && code_point < 0x2C80)  // Latin Extended-C
                       || (code_point >= 0xA720 && code_point < 0xA800); // Latin Extended-D
    return !latin;
  }
  const bool latin = keysym < 0x0400                          // Latin-1 to Latin-4
                     || (keysym >= 0x13bc && keysym <= 0x13be)  // Latin-9 (Œ, œ, Ÿ)
                     || (keysym >= 0x0aa1 && keysym <= 0x0afe)  // publishing marks
                     || (keysym >= 0x20a0 && keysym <= 0x20ff)  // currency signs
                     || (keysym >= 0xfe00 && keysym <= 0xffff); // dead keys, function and keypad keys
  return !latin;
}

bool window_fullscreen(App& app) {
  platform::Window* window = app.shell.window("main");
  if (!window) return false;
  const auto fullscreen = window->is_fullscreen();
  return fullscreen.ok() && fullscreen.value();
}

}  // namespace

std::optional<std::uint8_t> virtual_key_of(const platform::KeyPress& key) {
  // A Latin layout speaks for itself: on Dvorak the key where a US keyboard has W gives ",", and
  // Ctrl+, must not close the tab; on Bépo that key's "é" is nobody's shortcut.
  if (!is_other_script(key.keysym)) return virtual_key_of_keysym(key.keysym);
  // A layout of another script has no letter to match: the first Latin layout installed beside it
  // names the key; without one, the key's place on a US keyboard does.
  for (std::uint32_t keysym : key.layout_keysyms) {
    if (!is_other_script(keysym)) return virtual_key_of_keysym(keysym);
  }
  for (const KeyPlace& place : kUsPlaces) {
    if (place.keycode == key.hardware_keycode) return place.virtual_key;
  }
  return std::nullopt;
}

std::optional<ShortcutAction> shortcut_for(std::uint8_t virtual_key, bool control, bool shift, ViewMode mode,
                                           bool fullscreen) {
  const bool home = mode == ViewMode::Home;
  const bool reading = mode == ViewMode::Reading;
  switch (virtual_key) {
    case kKeyTab:
      if (control && !home) return shift ? ShortcutAction::PreviousTab : ShortcutAction::NextTab;
      break;
    case kKeyEscape:
      if (fullscreen && !control) return ShortcutAction::ToggleFullscreen;
      break;
    case 'E':
      if (control && (reading || mode == ViewMode::Annotate)) return ShortcutAction::ToggleEditor;
      break;
    case 'F':
      // The editing pages answer Ctrl+F with their own find bar.
      if (control && reading) return ShortcutAction::FindInDocument;
      break;
    case 'O':
      if (control && (home || reading)) return ShortcutAction::OpenFile;
      break;
    case 'P':
      if (control && reading) return ShortcutAction::Print;
      break;
    case 'W':
      if (control && !home) return ShortcutAction::CloseTab;
      break;
    case kKeyF11:
      if (!control) return ShortcutAction::ToggleFullscreen;
      break;
    default:
      break;
  }
  return std::nullopt;
}

bool on_accelerator_key(App& app, const ModeHooks& hooks, const platform::KeyPress& key) {
  // Alt without Ctrl is the desktop's (menus, window keys); AltGr is a layout level, not Alt.
  if (key.alt && !key.control) return false;
  const auto virtual_key = virtual_key_of(key);
  if (!virtual_key) return false;
  const auto action =
      shortcut_for(*virtual_key, key.control, key.shift, current_view_mode(app.state), window_fullscreen(app));
  if (!action) return false;
  // Acting inside the engine's key callback could navigate the web view under it.
  app.post_to_main_loop([&app, hooks, action = *action] { run_shortcut_action(app, hooks, action); });
  return true;
}

void run_shortcut_action(App& app, const ModeHooks& hooks, ShortcutAction action) {
  switch (action) {
    case ShortcutAction::OpenFile:
      open_file_dialog(app, hooks);
      return;
    case ShortcutAction::ToggleEditor: {
      const ViewMode mode = current_view_mode(app.state);
      if (mode == ViewMode::Reading) enter_editor(app, EditorKind::Annotate);
      if (mode == ViewMode::Annotate) {
        emit_to_document(app, kLeaveEditorEvent);
        // Awaited like the bar's Read: a question about this request is not about an earlier close.
        watch_leave_request(app, false);
      }
      return;
    }
    case ShortcutAction::Print:
      print_document(app, hooks);
      return;
    case ShortcutAction::ToggleFullscreen:
      toggle_fullscreen(app);
      return;
    case ShortcutAction::NextTab:
      tabs::next_tab(app, hooks.tabs, 1);
      return;
    case ShortcutAction::PreviousTab:
      tabs::next_tab(app, hooks.tabs, -1);
      return;
    case ShortcutAction::FindInDocument:
      find_in_document(app, hooks, [] {});
      return;
    case ShortcutAction::CloseTab: {
      const auto active = app.tabs.tab_list.with([](const tabs::TabList& list) { return list.active; });
      if (active) tabs::request_close_tab(app, hooks.tabs, *active);
      return;
    }
  }
}

void install_shortcut_handler(App& app, ModeHooks hooks) {
  platform::Window* window = app.shell.window("main");
  platform::WebView* document = window ? window->web_view("document") : nullptr;
  if (!document) {
    log_failure(app, kShortcutContext, std::nullopt, texts::kNoDocumentView);
    return;
  }
  auto shared = std::make_shared<const ModeHooks>(std::move(hooks));
  document->set_key_handler([&app, shared](const platform::KeyPress& key) { return on_accelerator_key(app, *shared, key); });
}

}  // namespace tarvix::shell
