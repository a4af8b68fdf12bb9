// An App on the fake platform, with a journal in a temporary file, for command tests.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "lib/dispatch.h"
#include "platform/fake/fake_platform.h"
#include "support/test_app.h"

namespace tarvix::testing {

class AppFixture : public ::testing::Test {
 protected:
  AppFixture()
      : journal_path_(std::filesystem::temp_directory_path() /
                      ("tarvix-journal-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".txt")),
        state_(Clock::now()),
        journal_(journal_path_.string()),
        app_(test_app(state_, shell_, pools_, journal_, slices_)) {
    std::filesystem::remove(journal_path_);
    app_.push_ui_state = [this] { ++pushes_; };
  }
  ~AppFixture() override { std::filesystem::remove(journal_path_); }

  fake::FakeWindow& make_main_window() {
    auto& window = static_cast<fake::FakeWindow&>(shell_.create_window({"main", "Tarvix", 1100, 800, 640, 480, false}));
    window.add_web_view("chrome", "tarvix-app://localhost/nocturne.html", {0, 0}, {1100, 800});
    window.add_web_view("document", "tarvix-app://localhost/index.html", {0, 52}, {1100, 714});
    return window;
  }

  std::vector<std::string> journal_lines() const {
    std::vector<std::string> lines;
    std::ifstream in(journal_path_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Sends a call and waits for its reply.
  std::shared_ptr<fake::RecordingResponder> call(const std::string& name, const std::string& json_args,
                                                 const CommandRegistry& registry) {
    auto responder = std::make_shared<fake::RecordingResponder>();
    auto call = fake::make_call(name, json_args, responder);
    const bool known = dispatch_command(app_, registry, call);
    if (!known) return nullptr;
    EXPECT_TRUE(responder->wait()) << "no reply to " << name;
    return responder;
  }

  // Waits, at most two minutes, until no task is queued or running: the count still left then.
  std::size_t tasks_left_after_waiting() {
    return pools_.wait_until_idle(std::chrono::steady_clock::now() + std::chrono::minutes(2));
  }

  // Waits until every task has ended (a task replies before its end), then gives how many
  // threads the pool has started so far: a task that ran its jobs on its own thread, the pool
  // idle before each call, keeps that at one.
  std::size_t pool_threads_once_idle() {
    EXPECT_EQ(tasks_left_after_waiting(), 0u)
        << "a task still running two minutes after its reply";
    return pools_.workers.threads_started();
  }

  // Plays the main loop once the tasks sent so far have ended: none of them waits for a chooser
  // they asked for, which is posted to the loop and shown (and, the fake's way, answered) here.
  void answer_choosers() {
    EXPECT_EQ(tasks_left_after_waiting(), 0u)
        << "a task still running two minutes on: waiting for the user?";
    shell_.run_posted();
  }

  static inline int counter_ = 0;
  std::filesystem::path journal_path_;
  fake::FakeShell shell_;
  AppState state_;
  TaskPools pools_;
  Journal journal_;
  StateSlices slices_;
  App app_;
  int pushes_ = 0;
};

}  // namespace tarvix::testing
