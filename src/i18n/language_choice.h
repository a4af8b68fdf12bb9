// Which interface language a process speaks: command line, environment, stored choice, the
// user's preferred languages, then fixed fallbacks. Pure functions over what the platform read.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/language.h"
#include "base/utf8.h"

namespace tarvix::i18n {

inline constexpr std::string_view kLanguageOption = "--tarvix-langue=";
inline constexpr std::string_view kLanguageVariable = "TARVIX_LANGUE";

// Everything the choice looks at, as the platform layer found it.
struct LanguageSources {
  std::vector<std::string> arguments;       // the process's arguments, program path first
  std::optional<std::string> environment;   // raw value of TARVIX_LANGUE, nullopt when unset
  std::optional<std::string> stored;        // value kept in the settings file, nullopt when absent
  std::vector<std::string> preferred;       // preferred interface languages as tags ("pt-BR"), best first
};

// The row the process uses. Never fails: the fallbacks are checked when the table is compiled.
const Language& choose_language(const LanguageSources& sources);

// Turns locale names as the C library lists them ("fr_FR.UTF-8", "sr_RS@latin", "C") into
// language tags ("fr-FR", "sr-RS"), dropping duplicates; the C and POSIX locales are no
// preference at all and give nothing.
std::vector<std::string> language_tags_from_locale_names(std::span<const std::string> names);

using tarvix::is_valid_utf8;

}  // namespace tarvix::i18n
