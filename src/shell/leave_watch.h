// What the program does while an editing page settles a leave request: the wait for the page's
// answer, the question it asks itself when a silent page holds unsaved work, and the agreed close.
#pragma once

#include <chrono>
#include <functional>

#include "app/app.h"
#include "app/commands.h"

namespace tarvix::shell {

// An editing page that never answers a leave request (stuck in a dialog, dead, or without its
// bridge) must not hold the user in it: once `wait` has passed without an answer, the program
// acts itself. Without unsaved work it shows reading of the current document (or closes the
// window when that was asked); with unsaved work it never discards it unasked: it asks the
// discard question itself, and a "no" keeps the page. The page answers by calling
// `leave_editor` or `confirm_discard_changes`.
inline constexpr std::chrono::milliseconds kLeaveAnswerWait{5000};

struct LeaveFallback {
  std::chrono::milliseconds wait = kLeaveAnswerWait;  // on the shell's timers
  // Runs the program's own question, which blocks until the user answers, away from the main
  // thread. Unset: a worker of the pools.
  std::function<void(std::function<void()>)> start_question;
};

// Replaces the fallback's settings for this program and forgets every earlier request; called
// before the first request (tests make the question thread their own).
void set_leave_fallback(App& app, LeaveFallback fallback);

// A leave request has just been sent to the editing page; `closing` when it closes the window.
// The wait starts unless a discard question is up already: its answer settles this request too.
void watch_leave_request(App& app, bool closing);
// The page has answered the last leave request by carrying it out: the fallback is off.
void leave_request_answered(App& app);
// Wraps the handlers of the commands by which a page answers a leave request, wherever they were
// registered; call once every command is in `registry`.
void watch_leave_answers(CommandRegistry& registry);

// Whether the leave request the page is settling closes the window: sent, and not carried out.
bool window_close_asked(const App& app);

// What the back end knows of the editing page's unsaved work: edited lines or annotations
// (`editor_unsaved`), redaction shapes, a signature frame.
bool unsaved_work_known(const App& app);

// The user agreed to close the window (or nothing needed agreeing): the next close requests of
// window `main` go through.
void agree_to_close(App& app);
bool close_agreed(const App& app);

}  // namespace tarvix::shell
