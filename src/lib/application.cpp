#include "lib/application.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "config/app_context.h"
#include "config/asset_table.h"
#include "lib/app.h"
#include "lib/dispatch.h"
#include "i18n/locale.h"
#include "shell/bar_commands.h"
#include "shell/page_load.h"
#include "shell/window_events.h"
#include "shell/page_calls.h"
#include "shell/page_interface.h"
#include "shell/page_server.h"
#include "shell/webview_layout.h"

namespace tarvix {

namespace {

constexpr std::size_t kConfigurationStack = 8u * 1024u * 1024u;

// The configuration is built on a thread with a large stack of its own, and waited for.
std::optional<config::AppContext> build_configuration() {
  struct Job {
    std::optional<config::AppContext> context;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigurationStack);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        static_cast<Job*>(data)->context = config::build_app_context(config::embedded_assets());
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

// The language is chosen on first use from these sources.
void give_language_sources(platform::Shell& shell, const std::vector<std::string>& arguments) {
  const char* variable = std::getenv("TARVIX_LANGUE");
  i18n::LanguageSources sources;
  sources.arguments = arguments;
  if (variable) sources.environment = std::string(variable);
  sources.preferred = i18n::language_tags_from_locale_names(shell.user_locale_names());
  i18n::set_language_sources([sources] { return sources; });
}

void set_up_web_engine(platform::Shell& shell) {
  const i18n::Locale& locale = i18n::current_locale();
  // Any value of TARVIX_GPU, even empty, keeps the engine's GPU use.
  shell.set_web_engine_options({std::string(locale.language().web_language), std::getenv("TARVIX_GPU") != nullptr});
  shell.add_page_script({i18n::language_object_script(locale), false});
}

void create_main_window(App& app, const config::AppContext& context) {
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
  auto size = window.inner_size().value_or(platform::Size{1100, 800});
  window.add_web_view("chrome", origin + "/nocturne.html", {0, 0}, size);
  window.add_web_view("document", origin + "/index.html", {0, 0}, {size.width, 0});
  shell::apply_webview_layout(app.state, window);
  window.set_event_handler(
      [&app, &window](platform::WindowEvent event) { return shell::handle_window_event(app.state, window, event); });
}

}  // namespace

int run_application(platform::Shell& shell, const std::vector<std::string>& arguments, const ApplicationHooks& hooks) {
  AppState state(Clock::now());
  auto context = build_configuration();
  if (!context) {
    std::fputs("the program's configuration could not be built\n", stderr);
    return 101;
  }
  TaskPools pools;
  const Journal journal = Journal::from_environment();
  App app{state, shell, pools, journal};

  CommandRegistry registry;
  shell::register_bar_commands(registry);
  if (hooks.register_commands) hooks.register_commands(registry);

  shell.set_page_server([&context, &hooks](const std::string& path) {
    if (hooks.serve_page) {
      if (auto page = hooks.serve_page(path)) return std::move(*page);
    }
    return shell::serve_page(*context, path);
  });
  shell.set_command_handler([&app, &context, &registry](platform::CommandCall call) {
    shell::handle_page_call(app, *context, registry, std::move(call));
  });
  shell.add_page_script({shell::page_interface_script(context->own_origin), false});
  shell.set_page_load_handler([&app](const platform::PageLoad& load) { shell::handle_page_load(app, load); });
  give_language_sources(shell, arguments);

  return shell.run([&app, &context, &hooks] {
    set_up_web_engine(app.shell);
    create_main_window(app, *context);
    if (hooks.after_set_up) hooks.after_set_up(app);
  });
}

}  // namespace tarvix
