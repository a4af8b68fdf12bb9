/*
 * Runs the whole desktop program: it claims the single-instance role, builds the configuration,
 * and wires commands, pages and language into the shell. It then runs the shell's main loop until
 * the window is gone. Everything the handlers reach, including state, pools, journal, registry,
 * viewer bridge and reading memory, is a local of run_application and lives until it returns.
 * Setup that needs the running loop happens in the callback given to shell.run, in this order:
 * reading memory, web engine language, tabs, then the window and its handlers. After the loop the
 * guard is released and running jobs get a short grace period.
 */
#include "lib/application.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "config/app_context.h"
#include "config/asset_table.h"
#include "cover/redact_command.h"
#include "editor/annotated_copy.h"
#include "editor/editor_document.h"
#include "files/pdf_file_check.h"
#include "freetext/free_text.h"
#include "fonts/installed_fonts.h"
#include "i18n/locale.h"
#include "files/command_line.h"
#include "viewer/bookmark_commands.h"
#include "reading/memory.h"
#include "reading/memory_file.h"
#include "restart/language_change.h"
#include "shell/bar_commands.h"
#include "shell/bar_metrics.h"
#include "shell/key_table.h"
#include "shell/launches.h"
#include "shell/link_policy.h"
#include "shell/mode_commands.h"
#include "shell/modes.h"
#include "lib/page_calls.h"
#include "shell/page_interface.h"
#include "shell/page_load.h"
#include "shell/page_server.h"
#include "shell/ui_state.h"
#include "shell/web_process_end.h"
#include "shell/webview_layout.h"
#include "shell/window_events.h"
#include "signing/placement.h"
#include "signing/sign_commands.h"
#include "tabs/tab_commands.h"
#include "tabs/tab_list.h"
#include "text_edit/text_edit_commands.h"
#include "viewer/document_opening.h"
#include "viewer/position_poll.h"
#include "viewer/viewer_bridge.h"
#include "viewer/print_preview.h"
#include "base/internal_texts.h"

namespace tarvix {

namespace {

constexpr std::size_t kConfigurationStack = 8u * 1024u * 1024u;
constexpr std::chrono::milliseconds kProcessWait{15000};
// Long enough for a job that was about to end (a copy being written) to end.
constexpr std::chrono::milliseconds kJobsGraceAtEnd{3000};

// The configuration is built on a thread with a large stack of its own, and waited for.
std::optional<config::AppContext> build_configuration() {
  // Job lives on this function's stack; the thread writes into it, and pthread_join waits for the
  // thread to end before the result is moved out.
  struct Job {
    std::optional<config::AppContext> context;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigurationStack);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer that pthread_create
  // needs.
  const int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        static_cast<Job*>(data)->context = config::build_app_context(config::embedded_assets());
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  // If the thread cannot be started, the process aborts rather than build the configuration on the
  // current stack.
  if (started != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

std::string working_folder() {
  std::error_code error;
  auto folder = std::filesystem::current_path(error);
  // An unreadable current folder gives an empty string rather than an error.
  return error ? std::string() : folder.string();
}

// The language is chosen on first use from these sources.
void give_language_sources(const PlatformServices& services, const std::vector<std::string>& arguments) {
  const char* variable = std::getenv("TARVIX_LANGUE");
  i18n::LanguageSources sources;
  sources.arguments = arguments;
  if (variable) sources.environment = std::string(variable);
  // Without a settings service the stored choice stays absent.
  if (services.settings) sources.stored = services.settings->get("Langue");
  sources.preferred = i18n::language_tags_from_locale_names(services.shell.user_locale_names());
  // The lambda holds its own copy of the sources, so every call returns the same values. This must
  // come before the first current_locale call, or the language is chosen without these sources;
  // set_up_web_engine makes such a call inside the loop callback.
  i18n::set_language_sources([sources] { return sources; });
}

void set_up_web_engine(platform::Shell& shell) {
  const i18n::Locale& locale = i18n::current_locale();
  // Any value of TARVIX_GPU, even empty, keeps the engine's GPU use.
  shell.set_web_engine_options({std::string(locale.language().web_language), std::getenv("TARVIX_GPU") != nullptr});
  shell.add_page_script({i18n::language_object_script(locale), false});
  // The toolkit list comes from the row's web language: the pt row gives "pt_BR:pt", while the fr
  // row gives just "fr" because its regional form equals the code.
  shell.set_toolkit_language({i18n::toolkit_languages(locale.language()), locale.language().rtl});
}

// `home_page` false: the document zone gets no page of its own, a document is about to be shown.
void create_main_window(App& app, const config::AppContext& context, bool home_page) {
  platform::WindowOptions options;
  options.label = "main";
  options.title = context.identity.product_name;
  options.width = 1100;
  options.height = 800;
  options.min_width = 640;
  options.min_height = 480;
  options.decorations = false;
  platform::Window& window = app.shell.create_window(options);
  window.set_icon(context.window_icon_png);

  const std::string origin = context.own_origin;
  const auto layout = shell::compute_webview_layout(app, window);
  // Without a layout, the bar and document views start with zero positions and sizes;
  // apply_webview_layout runs right after both are added.
  const auto bar = layout ? layout->bar : platform::Size{};
  const auto position = layout ? layout->document_position : platform::Position{};
  const auto size = layout ? layout->document_size : platform::Size{};
  // The bar's page comes at once, whatever the document zone loads: the window is never without
  // its title bar and window buttons.
  window.add_web_view("chrome", origin + "/" + std::string(shell::kBarPage), {0, 0}, bar);
  window.add_web_view("document", home_page ? origin + "/" + std::string(shell::kHomePage) : std::string(), position,
                      size);
  shell::apply_webview_layout(app, window);
  // Both handlers keep a reference to app, and the event handler keeps one to window as well, so
  // both must live for as long as the window can send events; app is a local of run_application
  // for the whole loop.
  window.set_event_handler(
      [&app, &window](platform::WindowEvent event) { return shell::handle_window_event(app, window, event); });
  window.set_file_drop_handler([&app](std::vector<std::string> paths) { shell::handle_file_drop(app, paths); });
}

void wait_for_earlier_processes(const PlatformServices& services, const std::vector<std::string>& arguments) {
  if (!services.waiter) return;
  // Each listed process is waited for in turn, up to 15 seconds each, so three processes can delay
  // start-up by up to 45 seconds.
  for (std::uint32_t pid : files::waited_process_ids(arguments)) services.waiter->wait_for(pid, kProcessWait);
}

// Whether the document the command line chooses can be shown: then the zone loads it directly,
// without the home page first. One that cannot is reported over the home page, as before.
bool command_line_document_shows(const std::vector<std::string>& arguments) {
  const auto documents = files::pdf_arguments(arguments, 1, working_folder());
  if (documents.empty()) return false;
  // This uses the same chosen index as open_command_line_documents, so the document checked is the
  // one that will be opened.
  return files::check_pdf_file(documents[files::chosen_document_index(arguments, documents.size())]).ok();
}

// Before the window exists: the document zone is first placed under the tab row these tabs show.
void add_command_line_tabs(App& app, const std::vector<std::string>& arguments) {
  const auto documents = files::pdf_arguments(arguments, 1, working_folder());
  app.tabs.tab_list.with([&](tabs::TabList& list) {
    // A tab is activated for every document in argument order, not only for the chosen one.
    for (const auto& document : documents) tabs::activate_tab_for_path(list, document.string());
  });
}

void open_command_line_documents(App& app, const std::vector<std::string>& arguments) {
  const auto documents = files::pdf_arguments(arguments, 1, working_folder());
  if (documents.empty()) return;
  viewer::open_document(app, documents[files::chosen_document_index(arguments, documents.size())]);
}

std::shared_ptr<const restart::LanguageServices> language_services(App& app, const PlatformServices& services) {
  auto language = std::make_shared<restart::LanguageServices>();
  language->settings = services.settings;
  language->questions = services.questions;
  language->guard = services.guard;
  language->starter = services.starter;
  language->on_launch = [&app](platform::SecondLaunch later) { shell::handle_second_launch(app, later); };
  // Presence alone counts: an empty TARVIX_LANGUE still reports the language as coming from the
  // environment.
  language->language_from_environment = std::getenv("TARVIX_LANGUE") != nullptr;
  return language;
}

// Returns the mode commands' hooks, which the keys of `document` lead to as well.
shell::ModeHooks register_commands(App& app, CommandRegistry& registry, const shell::ShownReadingSource& reading,
                                   viewer::ViewerBridge& viewer_bridge) {
  shell::register_bar_commands(registry);
  shell::register_ui_state_command(registry, reading);
  tabs::TabHooks tab_hooks;
  // These hooks take the App they are called with instead of capturing one, and default_mode_hooks
  // builds the mode hooks from them.
  tab_hooks.open_document = [](App& a, const std::string& path) { viewer::open_document(a, path); };
  tab_hooks.show_document = [](App& a, const std::string& path) { viewer::show_document(a, path); };
  tab_hooks.emit_leave_editor = [](App& a, const std::string& next) { shell::emit_leave_editor(a, next); };
  tabs::register_tab_commands(registry, tab_hooks);
  shell::ModeHooks mode_hooks = shell::default_mode_hooks(tab_hooks);
  mode_hooks.open_reader_find = [&viewer_bridge](App&, viewer::FindAnswer answered) {
    viewer::send_find_keystroke(viewer_bridge, std::move(answered));
  };
  shell::register_mode_commands(registry, mode_hooks);
  editor::register_editor_document_command(registry);
  cover::register_redact_command(registry);
  text_edit::register_text_edit_commands(registry);

  fonts::FontCommandSources font_sources;
  font_sources.open_catalog = [] { return fonts::FontCatalog::from_system(); };
  // Read once here, on the main thread; the commands run on workers.
  const auto languages = i18n::language_tags_from_locale_names(app.shell.user_locale_names());
  font_sources.preferred_languages = [languages] { return languages; };
  font_sources.current_document_path = [&app] { return editor::current_document_path(app.state); };
  fonts::register_font_commands(registry, std::move(font_sources));

  editor::FreeTextSources free_text_sources;
  free_text_sources.open_catalog = [] { return fonts::FontCatalog::from_system(); };
  // The font commands and the free-text sources share this one copy of the language list.
  free_text_sources.preferred_languages = [languages] { return languages; };
  signing::SignCommandSources sign_sources;
  // A signed copy carries the free texts redrawn like any annotated copy.
  sign_sources.apply_pending_free_texts = [free_text_sources](App& app, std::span<const std::uint8_t> bytes)
      -> Result<std::optional<std::vector<std::uint8_t>>, std::string> {
    // This uses the copy of free_text_sources captured before the originals are moved into the
    // annotated copy commands, and it turns a failed redraw into the signing error.
    auto redrawn = editor::apply_pending_free_texts(app, free_text_sources, {bytes.begin(), bytes.end()});
    if (!redrawn.ok()) return fail(redrawn.error());
    return std::optional<std::vector<std::uint8_t>>(std::move(redrawn).value());
  };
  editor::register_annotated_copy_commands(registry, std::move(free_text_sources));
  sign_sources.open_fonts = []() -> std::optional<fonts::FontCatalog> {
    auto catalog = fonts::FontCatalog::from_system();
    if (!catalog) return std::nullopt;
    return std::move(catalog).value();
  };
  signing::register_sign_commands(registry, std::move(sign_sources));
  return mode_hooks;
}

}  // namespace

int run_application(ProcessStart start, const PlatformServices& services, const std::vector<std::string>& arguments,
                    const ApplicationHooks& hooks) {
  AppState state(start.instant);
  platform::Shell& shell = services.shell;
  TaskPools pools;
  const Journal journal = Journal::from_environment();
  // Each feature's slice of the state, owned here for the whole run.
  tabs::TabsState tabs_state;
  shell::ShellState shell_state;
  signing::SigningState signing_state;
  freetext::FreeTextState free_text_state;
  App app{state, shell, pools, journal, tabs_state, shell_state, signing_state, free_text_state};
  app.notices = &services.notices;
  app.dialogs = &services.dialogs;
  app.questions = services.questions;
  app.certificate_picker = services.certificate_picker;
  app.opener = services.opener;
  shell::connect_printing(app, services.printing);

  if (services.guard) {
    const platform::SecondLaunch launch{arguments, working_folder()};
    auto role = services.guard->acquire(launch, [&app](platform::SecondLaunch later) {
      shell::handle_second_launch(app, later);
    });
    // A launch handed over to a running instance ends here with status 0, before any configuration
    // is built; a guard failure is only journaled, and this process carries on alone.
    if (role.ok() && role.value() == platform::GuardRole::HandedOver) return 0;
    if (!role.ok()) journal.write(texts::single_instance_unavailable_line(role.error().detail));
  }

  auto context = build_configuration();
  if (!context) {
    std::fputs("the program's configuration could not be built\n", stderr);
    // Status 101 marks a configuration that could not be built; no window or loop is started.
    return 101;
  }

  // Declared outside the run callback so that the memory outlives it; app.memory only points at
  // it.
  std::unique_ptr<reading::Memory> memory;
  // Until the loop callback sets app.memory, this source gives an empty reading.
  const shell::ShownReadingSource reading = [&app]() -> shell::ShownReading {
    if (!app.memory) return {};
    auto shown = app.memory->shown_page_and_bookmark();
    return {shown.page, shown.bookmark};
  };
  app.push_ui_state = [&app, reading] { shell::push_ui_state(app, reading); };

  viewer::ViewerBridge viewer_bridge(app, viewer::viewer_frame_of(shell));
  viewer::PositionPoll position_poll(viewer_bridge);
  app.capture_viewer_position = viewer::position_capture(viewer_bridge);
  CommandRegistry registry;
  const shell::ModeHooks mode_hooks = register_commands(app, registry, reading, viewer_bridge);
  viewer::register_bookmark_commands(registry, viewer_bridge);
  restart::register_language_command(registry, language_services(app, services));
  if (hooks.register_commands) hooks.register_commands(registry);
  // Last, so that the wrapped handlers are the ones that will answer.
  shell::watch_leave_answers(registry);

  shell.set_page_server([&context, &hooks](const std::string& path) {
    if (hooks.serve_page) {
      // The hook answers first; an empty answer falls through to the built-in pages.
      if (auto page = hooks.serve_page(path)) return std::move(*page);
    }
    return shell::serve_page(*context, path);
  });
  shell.set_command_handler([&app, &context, &registry](platform::CommandCall call) {
    handle_page_call(app, *context, registry, std::move(call));
  });
  shell.set_command_body_limit([&app](const platform::CommandCall& call) { return command_body_limit(app, call); });
  shell.add_page_script({shell::page_interface_script(context->own_origin), false});
  shell.set_page_load_handler([&app](const platform::PageLoad& load) { shell::handle_page_load(app, load); });
  // This only stores the sources; the language is chosen later, on the first current_locale call.
  give_language_sources(services, arguments);

  const int status = shell.run([&] {
    wait_for_earlier_processes(services, arguments);
    const auto memory_file = reading::memory_file_location(context->identity.identifier, reading::process_environment());
    reading::LoadedMemory loaded = memory_file ? reading::load_memory_file(*memory_file, journal) : reading::LoadedMemory{};
    memory = std::make_unique<reading::Memory>(memory_file, std::move(loaded), journal);
    app.memory = memory.get();
    // Engine options, the language page script and the toolkit language are set before the window
    // and its views are created below.
    set_up_web_engine(app.shell);
    add_command_line_tabs(app, arguments);
    // The home page is loaded only when no command-line document can be shown.
    create_main_window(app, *context, !command_line_document_shows(arguments));
    shell::install_shortcut_handler(app, mode_hooks);
    shell::install_link_policy(app);
    shell::install_process_end_handlers(app);
    // Opens the chosen document after the window, its shortcuts, link policy and process-end
    // handlers are installed.
    open_command_line_documents(app, arguments);
    position_poll.start();
    if (hooks.after_set_up) hooks.after_set_up(app);
  });
  // The window is gone: a launch from now on starts a program of its own rather than hand its
  // documents to this one; what is still running answers no one, and everything it works with
  // is about to go.
  if (services.guard) services.guard->release();
  // Jobs still running get three seconds to end, and the number still running after that is
  // journaled.
  finish_jobs_or_end_process(pools, kJobsGraceAtEnd, status,
                             [&journal](std::size_t jobs) { journal.write(texts::jobs_abandoned_line(jobs)); });
  return status;
}

}  // namespace tarvix
