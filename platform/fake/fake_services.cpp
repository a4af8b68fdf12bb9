/*
 * Desktop-service test doubles that record each request in a public vector, then answer from
 * fields the test sets. The guard keeps the launch handler only when it answers First, and deliver
 * forwards launches to it until release. The stores write to their maps only when failure is not
 * scripted. The waiter and starter answer from a map and a counter without touching any process.
 */
#include "platform/fake/fake_services.h"

namespace tarvix::fake {

// The launch is recorded even when acquire fails. A scripted error leaves role and handler
// untouched, and any role other than First leaves the guard unheld with no handler.
Result<GuardRole, GuardError> FakeSingleInstanceGuard::acquire(const SecondLaunch& launch, LaunchHandler on_launch) {
  acquired_with.push_back(launch);
  if (acquire_error) return fail(*acquire_error);
  if (role == GuardRole::First) {
    handler_ = std::move(on_launch);
    held_ = true;
  }
  return role;
}

void FakeSingleInstanceGuard::release() {
  ++releases;
  held_ = false;
  handler_ = nullptr;
}

// False after release, or when acquire did not answer First, since either leaves no handler.
bool FakeSingleInstanceGuard::deliver(const SecondLaunch& launch) {
  if (!held_ || !handler_) return false;
  handler_(launch);
  return true;
}

std::optional<std::string> FakeSettingsStore::get(std::string_view name) const {
  const auto found = values.find(name);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

// The write is logged before the failure check, so writes lists refused values while values keeps
// the old one.
Result<Done, StoreError> FakeSettingsStore::set(std::string_view name, std::string_view value) {
  writes.emplace_back(std::string(name), std::string(value));
  if (fail_writes) return fail(StoreError{StoreErrorKind::WriteFailed, "settings.json: read-only file system"});
  values.insert_or_assign(std::string(name), std::string(value));
  return Done{};
}

std::optional<WindowState> FakeWindowStateStore::restore(std::string_view label) const {
  const auto found = states.find(label);
  if (found == states.end()) return std::nullopt;
  return found->second;
}

// As with set: logged first, kept only when fail_saves is off.
Result<Done, StoreError> FakeWindowStateStore::save(std::string_view label, const WindowState& state) {
  saves.emplace_back(std::string(label), state);
  if (fail_saves) return fail(StoreError{StoreErrorKind::WriteFailed, ".window-state.json: no space left"});
  states.insert_or_assign(std::string(label), state);
  return Done{};
}

WaitOutcome FakeProcessWaiter::wait_for(std::uint32_t pid, std::chrono::milliseconds timeout) {
  waits.push_back({pid, timeout});
  const auto found = outcomes.find(pid);
  return found == outcomes.end() ? WaitOutcome::NotFound : found->second;
}

Result<std::string, StartError> FakeProgramStarter::own_executable() const {
  if (!executable) return fail(StartError{StartErrorKind::NoExecutable, "/proc/self/exe: no such file"});
  return *executable;
}

// Child ids count up from next_child, one per successful start. A failed start is still recorded
// but uses no id; the defaults give 5000, then 5001.
Result<std::uint32_t, StartError> FakeProgramStarter::start(const std::string& path,
                                                            const std::vector<std::string>& arguments) {
  starts.push_back({path, arguments});
  if (fail_start) return fail(StartError{StartErrorKind::SpawnFailed, path + ": permission denied"});
  return next_child++;
}

void FakeNotices::show(NoticeKind kind, std::string title, std::string text) {
  std::lock_guard lock(mutex_);
  shown_.push_back({kind, std::move(title), std::move(text)});
}

std::vector<FakeNotices::Notice> FakeNotices::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

}  // namespace tarvix::fake
