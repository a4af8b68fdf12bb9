// Tarvix: a lightweight PDF reader. The entry point hands the GTK shell to the application.
#include "config/app_context.h"
#include "lib/application.h"
#include "platform/linux/linux_platform.h"

int main(int argc, char** argv) {
  auto shell = tarvix::linux_platform::create_shell(argc, argv);
  return tarvix::run_application(*shell, std::vector<std::string>(argv, argv + argc));
}
