#include "platform/linux/toolkit_language.h"

#include <gtk/gtk.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tarvix::linux_platform {

namespace {

constexpr const char* kToolkitDomain = "gtk30";
// The gettext domain of WebKitGTK for GTK 3 with libsoup 3 (webkit2gtk-4.1): its package name.
constexpr const char* kEngineDomain = "WebKitGTK-4.1";

struct DesktopVariable {
  std::once_flag taken;
  std::optional<std::string> value;
};

DesktopVariable& desktop_variable() {
  static DesktopVariable variable;
  return variable;
}

void take_desktop_variable() {
  DesktopVariable& variable = desktop_variable();
  std::call_once(variable.taken, [&variable] {
    if (const char* value = std::getenv("LANGUAGE")) variable.value = std::string(value);
  });
}

bool is_plain_c(const char* locale) {
  return locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0;
}

}  // namespace

void speak_toolkit_language(const std::string& languages, bool right_to_left) {
  take_desktop_variable();
  // gettext reads LANGUAGE at every lookup, and nothing else lets a process translate in a
  // language whose locale is not installed (an Arabic interface on a French desktop).
  setenv("LANGUAGE", languages.c_str(), 1);
  // gettext ignores LANGUAGE under the C locale (a desktop without a locale, or whose locale is
  // not installed): C.UTF-8, which every glibc has, takes its place for messages only. GTK asks
  // its catalogue for UTF-8 whatever the locale's character set.
  if (is_plain_c(std::setlocale(LC_MESSAGES, nullptr))) std::setlocale(LC_MESSAGES, "C.UTF-8");
  // Words already looked up are cached by gettext; naming the domain again forgets them.
  textdomain(textdomain(nullptr));
  gtk_widget_set_default_direction(right_to_left ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
}

const char* toolkit_word(const char* label) { return g_dgettext(kToolkitDomain, label); }

const char* engine_word(const char* label) { return g_dgettext(kEngineDomain, label); }

std::optional<std::string> desktop_language_variable() {
  take_desktop_variable();
  return desktop_variable().value;
}

}  // namespace tarvix::linux_platform
