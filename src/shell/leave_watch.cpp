#include "shell/leave_watch.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "editor/annotated_copy.h"
#include "base/internal_texts.h"
#include "signing/placement.h"
#include "app/main_window.h"
#include "shell/mode_commands.h"
#include "shell/modes.h"
#include "shell/page_load.h"
#include "shell/ui_state.h"

namespace tarvix::shell {

namespace {

// The leave requests of one program (tests run several side by side). Requests are numbered; the
// page always answers the latest, since it folds a request that arrives while it settles into
// the one it is settling.
struct LeaveWatch {
  std::mutex mutex;
  LeaveFallback fallback;
  std::shared_ptr<PendingContinuation> pending;  // the wait of the latest request, until answered
  platform::TimerId timer = platform::TimerId::None;  // the end of that wait
  std::uint64_t latest = 0;
  bool closing = false;          // the latest request closes the window
  std::uint64_t answered = 0;    // the latest request the page carried out with `leave_editor`
  std::uint64_t refused = 0;     // the latest request whose discard the user refused in our question
  int page_questions = 0;        // discard questions of the page not answered yet
  bool own_question = false;     // our own question for a silent page is up
  bool close_agreed = false;
};

LeaveWatch& leave_watch(const App& app) {
  static std::mutex mutex;
  static std::map<const AppState*, std::unique_ptr<LeaveWatch>> watches;
  std::lock_guard lock(mutex);
  auto& watch = watches[&app.state];
  if (!watch) watch = std::make_unique<LeaveWatch>();
  return *watch;
}

// Under the watch's lock. The slot is emptied as well: a timer already running may still reach it.
void stop_waiting(const App& app, LeaveWatch& watch) {
  app.shell.cancel_timer(std::exchange(watch.timer, platform::TimerId::None));
  if (watch.pending) watch.pending->take();
  watch.pending.reset();
}

bool in_editing_mode(const App& app) { return is_editing_mode(current_view_mode(app.state)); }

void carry_out(App& app, bool closing) {
  if (closing) {
    close_main_window(app);
    return;
  }
  if (auto left = leave_editor(app, ModeHooks{}, std::nullopt); !left.ok()) {
    app.journal.write(texts::back_to_reading_failed_line(error_text(left.error())));
  }
}

platform::Question question_for_unsaved_work(const App& app, bool closing) {
  const AppState& state = app.state;
  const bool zones = state.redaction_zone_count.get() > 0;
  const bool signature = app.signing.signature_frame.get().has_value();
  const bool edits = current_view_mode(state) == ViewMode::TextEdit && state.editor_unsaved.get();
  return editor::discard_question(zones, signature, edits, closing);
}

void own_question_answered(App& app, bool discard) {
  LeaveWatch& watch = leave_watch(app);
  bool closing = false;
  bool still_asked = false;
  {
    std::lock_guard lock(watch.mutex);
    watch.own_question = false;
    closing = watch.closing;
    if (!discard) watch.refused = watch.latest;
    still_asked = watch.answered != watch.latest;
  }
  if (!discard) {
    app.journal.write(texts::kUnsavedWorkKeptLine);
    // The user goes on in the page, as after the page's own question.
    give_document_the_keys(app);
    return;
  }
  // The page may have answered after all, or be gone, while the question was up.
  if (!still_asked || !in_editing_mode(app)) return;
  app.journal.write(texts::unsaved_work_discarded_line(closing));
  carry_out(app, closing);
}

void ask_for_silent_page(App& app) {
  LeaveWatch& watch = leave_watch(app);
  std::function<void(std::function<void()>)> start_question;
  bool closing = false;
  {
    std::lock_guard lock(watch.mutex);
    watch.own_question = true;
    start_question = watch.fallback.start_question;
    closing = watch.closing;
  }
  auto ask = [&app, question = question_for_unsaved_work(app, closing)] {
    bool discard = false;
    try {
      discard = app.questions != nullptr && app.questions->confirm(question);
    } catch (...) {
      // The main loop ended with the question unanswered: nothing is given up.
    }
    app.post_to_main_loop([&app, discard] { own_question_answered(app, discard); });
  };
  if (start_question) {
    start_question(std::move(ask));
  } else if (!app.pools.workers.submit(ask)) {
    std::lock_guard lock(watch.mutex);
    watch.own_question = false;
  }
}

void fall_back(App& app, std::chrono::milliseconds waited) {
  if (!in_editing_mode(app)) return;
  LeaveWatch& watch = leave_watch(app);
  bool closing = false;
  {
    std::lock_guard lock(watch.mutex);
    closing = watch.closing;
  }
  if (unsaved_work_known(app)) {
    app.journal.write(texts::editor_page_silent_unsaved_line(waited.count()));
    ask_for_silent_page(app);
    return;
  }
  app.journal.write(closing ? texts::editor_page_silent_closing_line(waited.count())
                            : texts::editor_page_silent_line(waited.count()));
  carry_out(app, closing);
}

// Tells the watch once when the page's discard question has its answer, whoever replies.
class QuestionResponder : public platform::Responder {
 public:
  QuestionResponder(std::shared_ptr<platform::Responder> inner, std::function<void()> answered)
      : inner_(std::move(inner)), answered_(std::move(answered)) {}
  ~QuestionResponder() override { settle(); }

  void reply_json(std::string json_text) override {
    settle();
    inner_->reply_json(std::move(json_text));
  }
  void reply_bytes(platform::Bytes bytes) override {
    settle();
    inner_->reply_bytes(std::move(bytes));
  }
  void reply_error(std::string text) override {
    settle();
    inner_->reply_error(std::move(text));
  }

 private:
  void settle() {
    if (!settled_.exchange(true)) answered_();
  }

  std::shared_ptr<platform::Responder> inner_;
  std::function<void()> answered_;
  std::atomic<bool> settled_{false};
};

}  // namespace

void set_leave_fallback(App& app, LeaveFallback fallback) {
  LeaveWatch& watch = leave_watch(app);
  std::lock_guard lock(watch.mutex);
  stop_waiting(app, watch);
  // A program's state may stand where an ended one's stood: nothing of that one is kept.
  watch.latest = watch.answered = watch.refused = 0;
  watch.closing = watch.own_question = watch.close_agreed = false;
  watch.page_questions = 0;
  watch.fallback = std::move(fallback);
}

void watch_leave_request(App& app, bool closing) {
  LeaveWatch& watch = leave_watch(app);
  std::lock_guard lock(watch.mutex);
  ++watch.latest;
  watch.closing = closing;
  stop_waiting(app, watch);
  if (watch.page_questions > 0 || watch.own_question) return;
  const auto wait = watch.fallback.wait;
  auto slot = std::make_shared<PendingContinuation>([&app, wait] { fall_back(app, wait); });
  watch.pending = slot;
  watch.timer = app.shell.post_after(wait, [slot] { slot->run(); });
}

void leave_request_answered(App& app) {
  LeaveWatch& watch = leave_watch(app);
  std::lock_guard lock(watch.mutex);
  stop_waiting(app, watch);
  watch.answered = watch.latest;
}

void watch_leave_answers(CommandRegistry& registry) {
  if (const auto* handler = registry.find(commands::leave_editor)) {
    registry.set(commands::leave_editor, [inner = *handler](CommandContext& context, const LeaveEditorArgs& args) {
      leave_request_answered(context.app);
      inner(context, args);
    });
  }
  if (const auto* handler = registry.find(commands::confirm_discard_changes)) {
    registry.set(commands::confirm_discard_changes, [inner = *handler](CommandContext& context, const DiscardArgs& args) {
      LeaveWatch& watch = leave_watch(context.app);
      bool settled = false;
      {
        std::lock_guard lock(watch.mutex);
        stop_waiting(context.app, watch);
        // Our own question speaks for this request, or the user has already refused to discard.
        settled = watch.own_question || (watch.refused != 0 && watch.refused == watch.latest);
        if (!settled) ++watch.page_questions;
      }
      if (settled) {
        context.reply(Json(false));
        return;
      }
      auto answered = [&watch] {
        std::lock_guard lock(watch.mutex);
        --watch.page_questions;
      };
      CommandContext counted(context.app, context.entry, std::move(context.body),
                             std::make_shared<QuestionResponder>(context.responder(), std::move(answered)));
      DiscardArgs settling = args;
      settling.closing = window_close_asked(context.app);
      inner(counted, settling);
    });
  }
}

bool window_close_asked(const App& app) {
  LeaveWatch& watch = leave_watch(app);
  std::lock_guard lock(watch.mutex);
  return watch.closing && watch.latest != 0 && watch.answered != watch.latest;
}

bool unsaved_work_known(const App& app) {
  const AppState& state = app.state;
  return state.editor_unsaved.get() || state.redaction_zone_count.get() > 0 ||
         app.signing.signature_frame.get().has_value();
}

void agree_to_close(App& app) {
  LeaveWatch& watch = leave_watch(app);
  std::lock_guard lock(watch.mutex);
  watch.close_agreed = true;
}

bool close_agreed(const App& app) {
  LeaveWatch& watch = leave_watch(app);
  std::lock_guard lock(watch.mutex);
  return watch.close_agreed;
}

}  // namespace tarvix::shell
