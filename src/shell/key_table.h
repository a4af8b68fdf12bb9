// The shortcuts of the document web view: which key, in which mode, leads to which action of the
// bar, and running that action. Keys follow the letters of a Latin layout; on a layout without
// Latin letters they are named by their physical place so that the shortcuts still work.
#pragma once

#include <cstdint>
#include <optional>

#include "app/app.h"
#include "platform/web_view.h"
#include "shell/modes.h"
#include "shell/ui_state.h"
#include "base/internal_texts.h"

namespace tarvix::shell {

enum class ShortcutAction : std::uint8_t {
  OpenFile = 0,
  ToggleEditor = 1,
  Print = 2,
  ToggleFullscreen = 3,
  NextTab = 4,
  PreviousTab = 5,
  CloseTab = 6,
  // The engine's own PDF viewer leaves Ctrl+F to its host: the key opens its find box through the
  // same path as the bar's find button.
  FindInDocument = 7,
};

// Virtual key codes of the keys the table knows (the letters are their upper-case ASCII codes).
inline constexpr std::uint8_t kKeyTab = 0x09;
inline constexpr std::uint8_t kKeyEscape = 0x1B;
inline constexpr std::uint8_t kKeyF11 = 0x7A;

inline constexpr std::string_view kShortcutContext = texts::kShortcutContext;

// The virtual key of a pressed key: Latin letters, Tab, Esc and F1 to F12 by what the active
// layout gives when it is a Latin one (Dvorak, Colemak, Bépo included), nothing for its other
// keys. Only on a layout of another script (Cyrillic, Arabic, Greek...): by what the first Latin
// layout installed beside it gives for the same key; else by the key's place on a US keyboard.
std::optional<std::uint8_t> virtual_key_of(const platform::KeyPress& key);

// The key table: the action for a virtual key with Ctrl and Shift as given, in `mode`, with the
// window fullscreen or not; nothing when the key is left to the page.
std::optional<ShortcutAction> shortcut_for(std::uint8_t virtual_key, bool control, bool shift, ViewMode mode,
                                           bool fullscreen);

// The key handler of `document`: true when the key is ours (the page does not get it); the
// action itself is posted to the main loop.
bool on_accelerator_key(App& app, const ModeHooks& hooks, const platform::KeyPress& key);

// What a shortcut does; the mode is read again here.
void run_shortcut_action(App& app, const ModeHooks& hooks, ShortcutAction action);

// Hooks the key handler into web view `document` of window `main`, for the web view's life.
void install_shortcut_handler(App& app, ModeHooks hooks);

}  // namespace tarvix::shell
