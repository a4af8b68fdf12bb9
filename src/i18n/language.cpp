/*
 * Links each language row to its compiled-in catalogue and turns its web language into the
 * toolkit's colon-separated language list.
 */
#include "i18n/language.h"

namespace tarvix::i18n {

std::string_view Language::catalogue() const { return embedded_catalogue(code); }

std::string toolkit_languages(const Language& language) {
  std::string regional(language.web_language);
  for (char& c : regional) {
    if (c == '-') c = '_';
  }
  if (regional == language.code) return regional;
  return regional + ":" + std::string(language.code);
}

}  // namespace tarvix::i18n
