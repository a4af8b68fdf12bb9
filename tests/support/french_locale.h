// Puts the C library in a French locale (decimal comma, as GTK sets it on a French desktop) for one
// scope. Systems without that locale get one made with localedef under the build folder.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace tarvix::testing {

class ScopedFrenchLocale {
 public:
  static constexpr const char* kName = "fr_FR.UTF-8";

  ScopedFrenchLocale() {
    if (std::setlocale(LC_ALL, kName) != nullptr) return;
    const std::filesystem::path folder = std::filesystem::path(TARVIX_BINARY_DIR) / "test-locales";
    if (!std::filesystem::exists(folder / kName)) make_locale(folder);
    ::setenv("LOCPATH", folder.c_str(), 1);
    std::setlocale(LC_ALL, kName);
  }
  ~ScopedFrenchLocale() { std::setlocale(LC_ALL, "C"); }
  ScopedFrenchLocale(const ScopedFrenchLocale&) = delete;
  ScopedFrenchLocale& operator=(const ScopedFrenchLocale&) = delete;

  // True when numbers now print with a decimal comma.
  static bool active() { return std::localeconv()->decimal_point == std::string(","); }

 private:
  // Test programs run side by side: each builds in its own folder and the first rename wins.
  static void make_locale(const std::filesystem::path& folder) {
    std::error_code ignored;
    const std::filesystem::path own = folder / ("building-" + std::to_string(::getpid()));
    std::filesystem::create_directories(own, ignored);
    const std::string command =
        "localedef -c -i fr_FR -f UTF-8 '" + (own / kName).string() + "' >/dev/null 2>&1";
    (void)std::system(command.c_str());
    std::filesystem::rename(own / kName, folder / kName, ignored);
    std::filesystem::remove_all(own, ignored);
  }
};

}  // namespace tarvix::testing
