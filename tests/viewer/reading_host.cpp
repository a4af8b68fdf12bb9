// The real program with a remote control for end-to-end reading tests: the test appends lines to
// the file TARVIX_E2E_CONTROL and the host carries them out on the main thread, through the same
// viewer bridge and commands the bar uses. Every UI state is printed with its page and bookmark.
//   zoom <factor>      sets the viewer's zoom         page <n>   moves the viewer to page n
//   position           prints the viewer's own answer   command <name>   runs a bar command
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "lib/application.h"
#include "lib/build_values.h"
#include "platform/linux/linux_platform.h"
#include "reading/memory.h"
#include "shell/ui_state.h"
#include "support/control_file.h"
#include "viewer/go_to_page.h"
#include "viewer/viewer_bridge.h"

namespace {

using namespace tarvix;

CommandRegistry* command_registry = nullptr;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

class PrintingResponder : public platform::Responder {
 public:
  explicit PrintingResponder(std::string name) : name_(std::move(name)) {}
  void reply_json(std::string json_text) override { say("E2E-REPLY " + name_ + " " + json_text); }
  void reply_bytes(platform::Bytes) override { say("E2E-REPLY " + name_ + " bytes"); }
  void reply_error(std::string text) override { say("E2E-REPLY " + name_ + " error " + text); }

 private:
  std::string name_;
};

void run_command(App& app, const std::string& name) {
  if (!command_registry) return;
  platform::CommandCall call;
  call.name = name;
  call.caller = platform::Caller{"main", "chrome", app.shell.own_origin()};
  call.responder = std::make_shared<PrintingResponder>(name);
  if (!dispatch_command(app, *command_registry, call)) say("E2E-REPLY " + name + " unknown");
}

void set_zoom(viewer::ViewerBridge& bridge, double zoom) {
  bridge.with_session(std::nullopt, [&bridge, zoom](std::optional<std::string> session) {
    if (!session) return say("E2E-ZOOM no viewer");
    auto sent = bridge.frame()->set_zoom(*session, zoom, [](Result<bool, platform::ViewerFrameFailure> done) {
      say(std::string("E2E-ZOOM ") + (done.ok() && done.value() ? "done" : "refused"));
    });
    if (!sent.ok()) say("E2E-ZOOM not sent");
  });
}

void print_position(viewer::ViewerBridge& bridge) {
  bridge.with_session(std::nullopt, [&bridge](std::optional<std::string> session) {
    if (!session) return say("E2E-POSITION none");
    auto sent = bridge.frame()->query_position(*session, [](Result<std::string, platform::ViewerFrameFailure> answer) {
      say("E2E-POSITION " + (answer.ok() ? answer.value() : std::string("none")));
    });
    if (!sent.ok()) say("E2E-POSITION none");
  });
}

void carry_out(App& app, viewer::ViewerBridge& bridge, const std::string& line) {
  std::istringstream words(line);
  std::string verb;
  words >> verb;
  if (verb == "zoom") {
    double zoom = 0;
    words >> zoom;
    set_zoom(bridge, zoom);
  } else if (verb == "page") {
    std::uint32_t page = 0;
    words >> page;
    const auto context = app.memory ? app.memory->reading_context(true) : std::nullopt;
    if (context) viewer::go_to_page(bridge, context->generation, context->devtools_session, page, true);
  } else if (verb == "position") {
    print_position(bridge);
  } else if (verb == "command") {
    std::string name;
    words >> name;
    run_command(app, name);
  }
}

void print_ui_states(App& app) {
  auto push = app.push_ui_state;
  app.push_ui_state = [&app, push] {
    push();
    app.post_to_main_loop([&app] {
      const shell::ShownReadingSource reading = [&app]() -> shell::ShownReading {
        if (!app.memory) return {};
        auto shown = app.memory->shown_page_and_bookmark();
        return {shown.page, shown.bookmark};
      };
      say("E2E-UI-STATE " + shell::serialize_ui_state(shell::ui_state_snapshot(app, reading)));
    });
  };
}

}  // namespace

int main(int argc, char** argv) {
  const ProcessStart start;
  auto platform = linux_platform::create_linux_platform(argc, argv, build_program_values());
  static std::unique_ptr<viewer::ViewerBridge> bridge;
  ApplicationHooks hooks;
  hooks.register_commands = [](CommandRegistry& registry) { command_registry = &registry; };
  hooks.after_set_up = [](App& app) {
    print_ui_states(app);
    bridge = std::make_unique<viewer::ViewerBridge>(app, viewer::viewer_frame_of(app.shell));
    if (const char* control = std::getenv("TARVIX_E2E_CONTROL")) {
      testing::watch_control_file(app, control, [&app](const std::string& line) { carry_out(app, *bridge, line); });
    }
  };
  const int status = run_application(start, platform.services(), std::vector<std::string>(argv, argv + argc), hooks);
  // The control thread may still be asleep: leave without tearing down what it uses.
  std::fflush(stdout);
  std::_Exit(status);
}
