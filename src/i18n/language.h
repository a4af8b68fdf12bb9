// The fixed table of interface languages and the catalogue compiled in for each of them.
// Rows never change while the program runs; their order is the order of the language menu.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tarvix::i18n {

struct Language {
  std::string_view code;          // two lower-case ASCII letters, the key of the row
  std::string_view nom;           // the language's own name
  std::string_view web_language;  // the language handed to the web engine
  std::string_view pdfjs_locale;  // folder name of the PDF.js locale
  bool rtl = false;

  // The JSON text of this language's catalogue, compiled into the program.
  std::string_view catalogue() const;
};

inline constexpr std::array<Language, 15> kLanguages{{
    {"en", "English", "en-US", "en-US", false},
    {"zh", "中文（简体）", "zh-CN", "zh-CN", false},
    {"hi", "हिन्दी", "hi", "hi-IN", false},
    {"es", "Español", "es", "es-ES", false},
    {"ar", "العربية", "ar", "ar", true},
    {"fr", "Français", "fr", "fr", false},
    {"bn", "বাংলা", "bn-IN", "bn", false},
    {"pt", "Português (Brasil)", "pt-BR", "pt-BR", false},
    {"ru", "Русский", "ru", "ru", false},
    {"id", "Bahasa Indonesia", "id", "id", false},
    {"ur", "اردو", "ur", "ur", true},
    {"de", "Deutsch", "de", "de", false},
    {"ja", "日本語", "ja", "ja", false},
    {"mr", "मराठी", "mr", "mr", false},
    {"vi", "Tiếng Việt", "vi", "vi", false},
}};

// The language list the desktop's toolkit is given for its own words, in gettext's spelling
// ("pt_BR:pt"): the regional form first, the bare language after it.
std::string toolkit_languages(const Language& language);

// The row whose code equals `code` byte for byte (no case folding, no trimming), or nullptr.
constexpr const Language* find_language(std::string_view code) {
  for (const Language& language : kLanguages) {
    if (language.code == code) return &language;
  }
  return nullptr;
}

// The two fallbacks of the language choice must exist; checking here makes a bad table a build error.
inline constexpr std::string_view kFallbackCode = "en";
inline constexpr std::string_view kNoPreferenceCode = "fr";
static_assert(find_language(kFallbackCode) != nullptr, "langues de repli présentes");
static_assert(find_language(kNoPreferenceCode) != nullptr, "langues de repli présentes");

// The catalogue text compiled in for `code`; empty when there is none. Defined by the generated
// catalogue source.
std::string_view embedded_catalogue(std::string_view code);

}  // namespace tarvix::i18n
