// Processes on Linux: waiting for a process id to end (pidfd + poll) and starting the program's
// own executable again for a restart.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/services.h"

namespace tarvix::linux_platform {

class PidfdProcessWaiter : public platform::ProcessWaiter {
 public:
  // Returns at once for an id that names no process (0, above the kernel's range, or ended).
  platform::WaitOutcome wait_for(std::uint32_t pid, std::chrono::milliseconds timeout) override;
};

class SpawnProgramStarter : public platform::ProgramStarter {
 public:
  std::uint32_t own_process_id() const override;
  Result<std::string, platform::StartError> own_executable() const override;
  Result<std::uint32_t, platform::StartError> start(const std::string& executable,
                                                    const std::vector<std::string>& arguments) override;
};

}  // namespace tarvix::linux_platform
