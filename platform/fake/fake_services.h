// Scriptable in-memory desktop services for tests: a guard whose role the test chooses and whose
// hand-overs it delivers, stores kept in maps, a process waiter and starter, recorded notices.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"

namespace tarvix::fake {

using namespace tarvix::platform;

class FakeSingleInstanceGuard : public SingleInstanceGuard {
 public:
  Result<GuardRole, GuardError> acquire(const SecondLaunch& launch, LaunchHandler on_launch) override;
  void release() override;
  bool held() const override { return held_; }

  // Hands `launch` to the handler given at acquire, as a later launch would; false without one.
  bool deliver(const SecondLaunch& launch);

  // Scripted answer of acquire: a role, or an error.
  GuardRole role = GuardRole::First;
  std::optional<GuardError> acquire_error;

  std::vector<SecondLaunch> acquired_with;
  int releases = 0;

 private:
  LaunchHandler handler_;
  bool held_ = false;
};

class FakeSettingsStore : public SettingsStore {
 public:
  std::optional<std::string> get(std::string_view name) const override;
  Result<Done, StoreError> set(std::string_view name, std::string_view value) override;
  std::optional<std::string> problem() const override { return problem_text; }

  std::map<std::string, std::string, std::less<>> values;
  std::vector<std::pair<std::string, std::string>> writes;  // every set, refused ones too
  bool fail_writes = false;
  std::optional<std::string> problem_text;
};

class FakeWindowStateStore : public WindowStateStore {
 public:
  std::optional<WindowState> restore(std::string_view label) const override;
  Result<Done, StoreError> save(std::string_view label, const WindowState& state) override;

  std::map<std::string, WindowState, std::less<>> states;
  std::vector<std::pair<std::string, WindowState>> saves;
  bool fail_saves = false;
};

class FakeProcessWaiter : public ProcessWaiter {
 public:
  struct Wait {
    std::uint32_t pid;
    std::chrono::milliseconds timeout;
  };

  // Answers from `outcomes`, NotFound for an id it does not list; never sleeps.
  WaitOutcome wait_for(std::uint32_t pid, std::chrono::milliseconds timeout) override;

  std::map<std::uint32_t, WaitOutcome> outcomes;
  std::vector<Wait> waits;
};

class FakeProgramStarter : public ProgramStarter {
 public:
  struct Start {
    std::string executable;
    std::vector<std::string> arguments;
  };

  std::uint32_t own_process_id() const override { return pid; }
  Result<std::string, StartError> own_executable() const override;
  Result<std::uint32_t, StartError> start(const std::string& executable,
                                          const std::vector<std::string>& arguments) override;

  std::uint32_t pid = 4242;
  std::optional<std::string> executable = std::string("/opt/tarvix/tarvix");
  bool fail_start = false;
  std::uint32_t next_child = 5000;
  std::vector<Start> starts;
};

// Records notices from any thread.
class FakeNotices : public Notices {
 public:
  struct Notice {
    NoticeKind kind;
    std::string title;
    std::string text;
  };

  void show(NoticeKind kind, std::string title, std::string text) override;
  std::vector<Notice> shown() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Notice> shown_;
};

// Records the links it was given; `failure` makes every open fail with that text.
class FakeExternalOpener : public ExternalOpener {
 public:
  Result<Done, std::string> open(const std::string& uri) override {
    opened.push_back(uri);
    if (failure) return fail(*failure);
    return Done{};
  }

  std::vector<std::string> opened;
  std::optional<std::string> failure;
};

}  // namespace tarvix::fake
