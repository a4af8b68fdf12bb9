/*
 * Handles the set_language command: it looks the code up, stores it unless the language comes from
 * the environment, and, when the language differs and no editing page is shown, asks whether to
 * restart now. On yes, the tabs are copied into a RestartStep, the shown document's position may
 * be captured first, and run_restart starts a new process with those arguments and quits this one.
 * Failures are written to the journal and shown as an error notice.
 */
#include "restart/language_change.h"

#include "i18n/locale.h"
#include "i18n/message_format.h"
#include "reading/memory.h"
#include "app/notices.h"
#include "app/view_mode.h"
#include "tabs/tab_list.h"
#include "viewer/document_opening.h"
#include "viewer/viewer_bridge.h"
#include "base/internal_texts.h"

namespace tarvix::restart {

namespace {

// Fills the message's "langue" placeholder with the language's name, in the current locale's
// wording rather than the new language's.
std::string with_language_name(i18n::Message message, const i18n::Language& language) {
  return i18n::format_message(i18n::current_locale().text(message), {{"langue", language.nom}});
}

// The paths in tab-row order and the active tab's place among them, copied under the lock.
RestartStep tabs_to_carry_over(App& app, const i18n::Language& language) {
  RestartStep step;
  step.language_code = std::string(language.code);
  // The tab list is read inside `with`, so paths and active index come from one consistent state.
  app.tabs.tab_list.with([&](const tabs::TabList& list) {
    for (const auto& tab : list.tabs) step.tab_paths.push_back(tab.path);
    if (list.active) step.active_tab = tabs::tab_index(list, *list.active);
  });
  return step;
}

void tell_restart_failed(const App& app, const RestartStep& step, const std::string& detail) {
  app.journal.write(texts::restart_failed_line(detail));
  const i18n::Language* language = i18n::find_language(step.language_code);
  // When the code no longer names a known language, the notice holds only the blank line and the
  // detail.
  const std::string text = language ? with_language_name(i18n::Message::LanguageNextLaunch, *language) : "";
  show_message(app, text + "\n\n" + detail, platform::NoticeKind::Error);
}

bool ask_to_restart(const LanguageServices& services, const i18n::Language& language) {
  // Without a question service this returns false, which set_language treats as the user
  // declining, so no restart happens.
  if (!services.questions) return false;
  const i18n::Locale& locale = i18n::current_locale();
  platform::Question question;
  question.parent_window = "main";
  question.title = locale.text(i18n::Message::LanguageTitle);
  question.message = bidi_wrap_lines(with_language_name(i18n::Message::LanguageRestart, language),
                                         locale.language().rtl);
  question.ok_label = locale.text(i18n::Message::LanguageRestartOk);
  question.cancel_label = locale.text(i18n::Message::LanguageLater);
  question.ok_by_default = true;
  return services.questions->confirm(question);
}

// The shown document's position is recorded first, as when another document is opened; the
// viewer's answer and a timer race to run the restart.
void restart_after_capture(App& app, std::shared_ptr<PendingContinuation> slot) {
  std::optional<reading::ViewerSession> session;
  if (app.memory) session = app.memory->session();
  // Capture is needed only while a document is shown in reading without a print preview; every
  // other case runs the restart at once.
  const bool capture = viewer::document_view_present(app) &&
                       current_view_mode(app.state) == ViewMode::Reading &&
                       !app.print_preview_open() && session && session->shown_path;
  if (!capture || !app.capture_viewer_position) {
    slot->run();
    return;
  }
  // The slot returned here replaces the original, and it is that slot the capture hook receives.
  slot = viewer::start_capture_timer(app, slot);
  const bool posted = app.post_to_main_loop(
      [&app, slot, generation = session->generation, id = session->devtools_session] {
        app.capture_viewer_position(slot, generation, id);
      });
  if (!posted) log_failure(app, viewer::kPositionContext, std::nullopt, texts::kMainLoopEnded);
}

}  // namespace

// Each early failure returns before the guard is touched, so the guard is released only once a
// process is about to be started.
void run_restart(App& app, const LanguageServices& services, const RestartStep& step) {
  if (!services.starter) {
    tell_restart_failed(app, step, std::string(texts::kNoProcessStarter));
    return;
  }
  auto executable = services.starter->own_executable();
  if (!executable.ok()) {
    tell_restart_failed(app, step, executable.error().detail);
    return;
  }
  const auto arguments = restart_arguments(step, services.starter->own_process_id());
  // The new process must not find this one listening, or it would hand itself over to it.
  const bool had_guard = services.guard && services.guard->held();
  // Released before start, so the new process finds no instance listening.
  if (had_guard) services.guard->release();
  auto started = services.starter->start(executable.value(), arguments);
  if (started.ok()) {
    // Quit is posted rather than called, letting the current command finish on its own thread
    // first.
    app.post_to_main_loop([&app] { app.shell.quit(0); });
    return;
  }
  if (had_guard) {
    // A failed re-acquire is only journaled; the user still gets the restart-failed notice below.
    auto taken = services.guard->acquire(platform::SecondLaunch{}, services.on_launch);
    if (!taken.ok()) app.journal.write(texts::single_instance_unavailable_line(taken.error().detail));
  }
  tell_restart_failed(app, step, started.error().detail);
}

// Storing comes before the same-language check, so picking the current language is still saved.
void set_language(CommandContext& context, const SetLanguageArgs& args, const LanguageServices& services) {
  App& app = context.app;
  const std::string& code = args.code;
  const i18n::Language* language = i18n::find_language(code);
  // An unknown code is answered with null and nothing is stored.
  if (!language) {
    context.reply_null();
    return;
  }
  if (!services.language_from_environment) {
    auto stored = services.settings
                      ? services.settings->set(kLanguageSetting, code)
                      : Result<Done, platform::StoreError>(fail(platform::StoreError{
                            platform::StoreErrorKind::NoFolder, std::string(texts::kNoSettingsFolder)}));
    if (!stored.ok()) {
      const std::string text =
          i18n::current_locale().text(i18n::Message::LanguageFailed) + "\n\n" + stored.error().detail;
      app.journal.write(texts::language_not_saved_line(stored.error().detail));
      show_message(app, text, platform::NoticeKind::Error);
      context.reply_error(text);
      return;
    }
  }
  if (language->code == i18n::current_locale().language().code) {
    context.reply_null();
    return;
  }
  // While an editing page is open no restart is offered; the stored choice takes effect at the
  // next launch.
  if (is_editing_mode(current_view_mode(app.state))) {
    show_message(app, with_language_name(i18n::Message::LanguageNextLaunch, *language),
                        platform::NoticeKind::Information);
    context.reply_null();
    return;
  }
  if (!ask_to_restart(services, *language)) {
    context.reply_null();
    return;
  }
  const RestartStep step = tabs_to_carry_over(app, *language);
  // Services are captured by reference, so they must outlive the continuation; the step is copied
  // in.
  auto slot = std::make_shared<PendingContinuation>([&app, &services, step] { run_restart(app, services, step); });
  restart_after_capture(app, slot);
  // The reply does not wait for the restart, which runs later through the slot.
  context.reply_null();
}

void register_language_command(CommandRegistry& registry, std::shared_ptr<const LanguageServices> services) {
  // The shared_ptr is copied into the handler, keeping the services alive as long as the registry
  // holds it.
  registry.set(commands::set_language, [services](CommandContext& context, const SetLanguageArgs& args) {
    set_language(context, args, *services);
  });
}

}  // namespace tarvix::restart

namespace tarvix {

Result<SetLanguageArgs, std::string> read_set_language_args(const Arguments& a) {
  return record_of<SetLanguageArgs>(a.string("code"));
}

}  // namespace tarvix
