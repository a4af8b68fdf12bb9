// Puts the C library in a French locale (decimal comma, as GTK sets it on a French desktop) for one
// scope. Systems without that locale get one made with localedef under the build folder.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include <unistd.h>

namespace tarvix::testing {

class ScopedFrenchLocale {
 public:
  static constexpr const char* kName = "fr_FR.UTF-8";

  ScopedFrenchLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
    if (std::setlocale(LC_ALL, kName) != nullptr) return;
    const std::filesystem::path folder = std::filesystem::path(TARVIX_BINARY_DIR) / "test-locales";
    if (!std::filesystem::exists(folder / kName)) make_locale(folder);
    ::setenv("LOCPATH", folder.c_str(), 1);
    std::setlocale(LC_ALL, kName);
  }
  ~ScopedFrenchLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  ScopedFrenchLocale(const ScopedFrenchLocale&) = delete;
  ScopedFrenchLocale& operator=(const ScopedFrenchLocale&) = delete;

  // True when numbers now print with a decimal comma.
  static bool active() { return std::localeconv()->decimal_point == std::string(","); }

 private:
  std::string previous_;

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

// What `make` returns when made once under "C.UTF-8" and once under the French locale, in that
// order: a writer whose output depends on the locale shows it as a difference between the two.
template <class Make>
auto made_in_c_and_french(Make make) -> std::pair<decltype(make()), decltype(make())> {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C.UTF-8");
  auto in_c = make();
  std::setlocale(LC_ALL, previous.c_str());
  ScopedFrenchLocale french;
  if (!ScopedFrenchLocale::active()) throw std::runtime_error("the French locale could not be set");
  auto in_french = make();
  return {std::move(in_c), std::move(in_french)};
}

}  // namespace tarvix::testing
