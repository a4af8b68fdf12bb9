// The main-thread cost of one tick of the position poll: ask the viewer, take its answer, record
// the position and push the bar's state, with a viewer that answers at once.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/app.h"
#include "freetext/free_text.h"
#include "platform/fake/fake_platform.h"
#include "reading/memory.h"
#include "shell/bar_metrics.h"
#include "shell/ui_state.h"
#include "signing/placement.h"
#include "tabs/tab_list.h"
#include "viewer/position_poll.h"
#include "viewer/viewer_bridge.h"

namespace {

using namespace tarvix;

// Answers every question at once, on the asking thread, with a page that moves.
class AnsweringViewer : public platform::ViewerFrame {
 public:
  Result<Done, platform::ViewerFrameFailure> attach(platform::ViewerReply<std::string> reply) override {
    reply(std::string("session"));
    return Done{};
  }
  Result<Done, platform::ViewerFrameFailure> query_position(const std::string&,
                                                            platform::ViewerReply<std::string> reply) override {
    page_ = page_ % 40 + 1;
    reply("{\"page\":\"" + std::to_string(page_) + "\",\"pages\":40,\"zoom\":1.25}");
    return Done{};
  }
  Result<Done, platform::ViewerFrameFailure> go_to_page(const std::string&, std::uint32_t,
                                                        platform::ViewerReply<bool> reply) override {
    reply(true);
    return Done{};
  }
  Result<Done, platform::ViewerFrameFailure> set_zoom(const std::string&, double,
                                                      platform::ViewerReply<bool> reply) override {
    reply(true);
    return Done{};
  }
  Result<Done, platform::ViewerFrameFailure> open_find(const std::string&, platform::ViewerReply<bool> reply) override {
    reply(true);
    return Done{};
  }

 private:
  std::uint32_t page_ = 1;
};

void PollTick(benchmark::State& state) {
  fake::FakeShell shell;
  AppState app_state(Clock::now());
  TaskPools pools;
  const Journal journal("");
  tabs::TabsState tabs_state;
  shell::ShellState shell_state;
  signing::SigningState signing_state;
  freetext::FreeTextState free_text_state;
  App app{app_state, shell, pools, journal, tabs_state, shell_state, signing_state, free_text_state};
  auto& window = shell.create_window({"main", "Tarvix", 1100, 800, 640, 480, false});
  window.add_web_view("chrome", "tarvix-app://localhost/nocturne.html", {0, 0}, {1100, 800});
  window.add_web_view("document", "file:///tmp/a.pdf", {0, 52}, {1100, 714});
  // The memory keeps no file here: the tick's cost, not the disk's.
  reading::Memory memory(std::nullopt, reading::LoadedMemory{}, journal);
  app.memory = &memory;
  app.push_ui_state = [&app] { shell::push_ui_state(app); };
  AnsweringViewer viewer;
  viewer::ViewerBridge bridge(app, &viewer);
  app_state.current_document.set(std::filesystem::path("/tmp/a.pdf"));
  memory.begin_document("/tmp/a.pdf");
  auto now = reading::Clock::now() + std::chrono::seconds(10);  // past the restore grace
  for (auto _ : state) {
    viewer::poll_viewer_position(bridge, now);
    shell.run_posted();  // what the tick posted to the main loop is part of its cost
    now += std::chrono::seconds(1);
  }
  // A tick that did nothing would measure nothing: every tick must have reached the bar.
  auto* chrome = static_cast<fake::FakeWebView*>(window.web_view("chrome"));
  state.counters["pushes_per_tick"] = double(chrome->events.size()) / double(state.iterations());
}
BENCHMARK(PollTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
