// The language a test program speaks. The process's language is chosen once, at the first use of
// the locale, so a suite that compares translated texts sets it before any test runs.
#pragma once

#include <string>

#include "i18n/language_choice.h"
#include "i18n/locale.h"

namespace tarvix::testing {

// As if the program had been started with --tarvix-langue=<code>.
inline void speak_language(const std::string& code) {
  i18n::set_language_sources([code] {
    i18n::LanguageSources sources;
    sources.arguments = {"tarvix", "--tarvix-langue=" + code};
    return sources;
  });
}

}  // namespace tarvix::testing
