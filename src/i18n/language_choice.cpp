#include "i18n/language_choice.h"

#include <algorithm>

namespace tarvix::i18n {
namespace {

// The first argument carrying the option decides, even when its code is empty or unknown.
// An argument that is not text cannot name a language and is passed over like any other.
std::optional<std::string_view> code_from_arguments(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (!argument.starts_with(kLanguageOption)) continue;
    if (!is_valid_utf8(argument)) continue;
    return std::string_view(argument).substr(kLanguageOption.size());
  }
  return std::nullopt;
}

// Older versions stored the code with its terminating zeros; they are not part of the code.
std::string_view without_trailing_zeros(std::string_view text) {
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return text;
}

// "zh_CN" and "zh-Hans-CN" both name Chinese: only the part before the first separator counts.
std::string_view primary_subtag(std::string_view tag) {
  return tag.substr(0, std::min(tag.find_first_of("-_"), tag.size()));
}

}  // namespace

const Language& choose_language(const LanguageSources& sources) {
  std::optional<std::string_view> explicit_code = code_from_arguments(sources.arguments);
  if (!explicit_code && sources.environment && is_valid_utf8(*sources.environment)) {
    explicit_code = *sources.environment;
  }

  if (explicit_code) {
    if (const Language* language = find_language(*explicit_code)) return *language;
    // An explicit code that is empty or unknown does not fall back to the stored choice.
  } else if (sources.stored) {
    if (const Language* language = find_language(without_trailing_zeros(*sources.stored))) return *language;
  }

  if (!sources.preferred.empty()) {
    if (const Language* language = find_language(primary_subtag(sources.preferred.front()))) return *language;
    return *find_language(kFallbackCode);
  }
  return *find_language(kNoPreferenceCode);
}

std::vector<std::string> language_tags_from_locale_names(std::span<const std::string> names) {
  std::vector<std::string> tags;
  for (const std::string& name : names) {
    std::string_view view = name;
    view = view.substr(0, std::min(view.find_first_of(".@"), view.size()));
    if (view.empty() || view == "C" || view == "POSIX") continue;
    std::string tag(view);
    std::replace(tag.begin(), tag.end(), '_', '-');
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  }
  return tags;
}

}  // namespace tarvix::i18n
