// The real program with a remote control for end-to-end tests of the editing page: the test
// appends lines to TARVIX_E2E_CONTROL and the host runs them on the main thread.
//   script <view> <javascript>   runs a script in the web view `chrome` or `document`
// A page reports to the test by fetching /e2e-report/<text>; the host prints "E2E-REPORT <text>".
// Every UI state is printed. With TARVIX_E2E_DISCARD set, the discard question is answered by the
// control file instead of a dialog: "discard yes" or "discard no" answers the oldest question.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <memory>
#include <string>

#include "lib/application.h"
#include "lib/build_values.h"
#include "base/json.h"
#include "platform/linux/linux_platform.h"
#include "shell/ui_state.h"
#include "support/control_file.h"
#include "editor/annotated_copy.h"

namespace {

using namespace tarvix;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::deque<std::function<void(bool)>> discard_questions;

void carry_out(App& app, const std::string& line) {
  if (line.rfind("script ", 0) == 0) {
    const std::size_t space = line.find(' ', 7);
    if (space == std::string::npos) return;
    platform::Window* window = app.shell.window("main");
    platform::WebView* view = window ? window->web_view(line.substr(7, space - 7)) : nullptr;
    if (view) view->evaluate_script(line.substr(space + 1));
  } else if (line == "discard yes" || line == "discard no") {
    if (discard_questions.empty()) return say("E2E-DISCARD none");
    auto answer = std::move(discard_questions.front());
    discard_questions.pop_front();
    answer(line == "discard yes");
  }
}

void print_ui_states(App& app) {
  auto push = app.push_ui_state;
  app.push_ui_state = [&app, push] {
    push();
    app.post_to_main_loop([&app] { say("E2E-UI-STATE " + shell::serialize_ui_state(shell::ui_state_snapshot(app))); });
  };
}

}  // namespace

int main(int argc, char** argv) {
  const ProcessStart start;
  auto platform = linux_platform::create_linux_platform(argc, argv, build_program_values());
  ApplicationHooks hooks;
  hooks.serve_page = [](const std::string& path) -> std::optional<platform::PageResponse> {
    const std::string prefix = "/e2e-report/";
    if (path.rfind(prefix, 0) != 0) return std::nullopt;
    say("E2E-REPORT " + percent_decoded(path.substr(prefix.size())));
    platform::PageResponse response;
    response.content_type = "text/plain";
    return response;
  };
  if (std::getenv("TARVIX_E2E_DISCARD")) {
    hooks.register_commands = [](CommandRegistry& registry) {
      // A task: the worker waits for the answer as it would for the question dialog.
      registry.set(commands::confirm_discard_changes, [](CommandContext& context, const DiscardArgs&) {
        say("E2E-DISCARD asked");
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> answered = answer->get_future();
        context.app.post_to_main_loop([answer] {
          discard_questions.push_back([answer](bool yes) { answer->set_value(yes); });
        });
        context.reply(Json(answered.get()));
      });
    };
  }
  hooks.after_set_up = [](App& app) {
    print_ui_states(app);
    if (const char* control = std::getenv("TARVIX_E2E_CONTROL")) {
      testing::watch_control_file(app, control, [&app](const std::string& line) { carry_out(app, line); });
    }
  };
  const int status = run_application(start, platform.services(), std::vector<std::string>(argv, argv + argc), hooks);
  std::fflush(stdout);
  std::_Exit(status);
}
