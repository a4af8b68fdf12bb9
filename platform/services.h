// The desktop services that start-up registers besides the window: the single-instance guard,
// the per-user settings value, window geometry, processes (waiting, restarting) and notices.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/geometry.h"

namespace tarvix::platform {

// ---------------------------------------------------------------------------------------------
// Single instance

// What a launch hands to the instance that is already running.
struct SecondLaunch {
  std::vector<std::string> arguments;  // the program path first
  std::string working_folder;
  bool operator==(const SecondLaunch&) const = default;
};

enum class GuardRole {
  First,       // this process is the running instance from now on
  HandedOver,  // the running instance took the launch; the caller exits with status 0
};

enum class GuardErrorKind {
  NoFolder,        // no private folder for the socket could be found or made
  SocketFailed,    // the socket could not be created, bound or listened on
  HandOverFailed,  // a running instance exists but did not acknowledge the launch
  TooLarge,        // the launch does not fit in one message
};

struct GuardError {
  GuardErrorKind kind;
  std::string detail;
};

class SingleInstanceGuard {
 public:
  using LaunchHandler = std::function<void(SecondLaunch)>;
  virtual ~SingleInstanceGuard() = default;

  // Either becomes the first instance, after which `on_launch` runs on the main loop for every
  // later launch, or hands `launch` to the running instance.
  virtual Result<GuardRole, GuardError> acquire(const SecondLaunch& launch, LaunchHandler on_launch) = 0;
  // Stops answering launches so that a program started next becomes the first instance.
  virtual void release() = 0;
  virtual bool held() const = 0;
};

// ---------------------------------------------------------------------------------------------
// Stored values

enum class StoreErrorKind { NoFolder, WriteFailed };

struct StoreError {
  StoreErrorKind kind;
  std::string detail;
};

// Named text values of the user, kept across runs (the interface language "Langue").
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // nullopt when the value was never set, is not a text, or the file is damaged.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
  // Replaces the whole file at once: a crash leaves the old file or the new one, never a mix.
  virtual Result<Done, StoreError> set(std::string_view name, std::string_view value) = 0;
  // What was wrong with the file at the last read (and where its content was kept), if anything.
  virtual std::optional<std::string> problem() const = 0;
};

// A window's geometry as the desktop reports it in logical units; nothing else is kept.
struct WindowState {
  Size size;
  Position position;
  bool maximized = false;
  bool operator==(const WindowState&) const = default;
};

class WindowStateStore {
 public:
  virtual ~WindowStateStore() = default;
  virtual std::optional<WindowState> restore(std::string_view label) const = 0;
  virtual Result<Done, StoreError> save(std::string_view label, const WindowState& state) = 0;
};

// ---------------------------------------------------------------------------------------------
// Processes

enum class WaitOutcome {
  Ended,     // the process ended (or had ended) before the timeout
  NotFound,  // no such process: returned at once
  TimedOut,
};

class ProcessWaiter {
 public:
  virtual ~ProcessWaiter() = default;
  virtual WaitOutcome wait_for(std::uint32_t pid, std::chrono::milliseconds timeout) = 0;
};

enum class StartErrorKind { NoExecutable, SpawnFailed };

struct StartError {
  StartErrorKind kind;
  std::string detail;
};

// Starting the program again (a restart in another language) with new arguments.
class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  virtual std::uint32_t own_process_id() const = 0;
  // The running program's own executable, absolute.
  virtual Result<std::string, StartError> own_executable() const = 0;
  // Starts `executable` with `arguments` (the program path not included), detached from us.
  virtual Result<std::uint32_t, StartError> start(const std::string& executable,
                                                  const std::vector<std::string>& arguments) = 0;
};

// ---------------------------------------------------------------------------------------------
// Notices

enum class NoticeKind { Information = 0, Warning = 1, Error = 2 };

// A message box with one OK button, owned by no window.
class Notices {
 public:
  virtual ~Notices() = default;
  // Any thread; returns at once. `text` is shown as plain text, never interpreted.
  virtual void show(NoticeKind kind, std::string title, std::string text) = 0;
};

// ---------------------------------------------------------------------------------------------
// The desktop's default programs

class ExternalOpener {
 public:
  virtual ~ExternalOpener() = default;
  // Hands `uri` to the user's default program for it (browser, mail); the error is the desktop's text.
  virtual Result<Done, std::string> open(const std::string& uri) = 0;
};

}  // namespace tarvix::platform
