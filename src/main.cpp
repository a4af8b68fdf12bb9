// Tarvix: a lightweight PDF reader. The entry point hands the Linux platform to the application.
#include <string>
#include <vector>

#include "lib/application.h"
#include "lib/build_values.h"
#include "platform/linux/linux_platform.h"

int main(int argc, char** argv) {
  const tarvix::ProcessStart start;
  auto platform = tarvix::linux_platform::create_linux_platform(argc, argv, tarvix::build_program_values());
  return tarvix::run_application(start, platform.services(), std::vector<std::string>(argv, argv + argc));
}
