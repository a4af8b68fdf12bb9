// Starts like a second launch of the program: guard_launcher <socket> <working folder> <args...>.
// Exits 0 when the launch was handed over, 3 when it became the first instance, 1 on an error.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/linux/single_instance.h"

int main(int argc, char** argv) {
  if (argc < 3 || chdir(argv[2]) != 0) return 2;
  tarvix::platform::SecondLaunch launch;
  launch.arguments.emplace_back(argv[0]);
  for (int index = 3; index < argc; ++index) launch.arguments.emplace_back(argv[index]);
  char folder[4096];
  if (getcwd(folder, sizeof folder) == nullptr) return 2;
  launch.working_folder = folder;

  tarvix::linux_platform::UnixSocketGuard guard(argv[1], [](std::function<void()>) { return false; });
  auto role = guard.acquire(launch, nullptr);
  if (!role) {
    std::fprintf(stderr, "%s\n", role.error().detail.c_str());
    return 1;
  }
  return *role == tarvix::platform::GuardRole::HandedOver ? 0 : 3;
}
