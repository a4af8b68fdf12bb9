/*
 * Opens a link in the desktop's default program through GIO. The launch context's LANGUAGE comes
 * from the desktop rather than from this process. A failure becomes one text with the GLib error
 * code in hex.
 */
#include "platform/linux/external_opener.h"

#include <gio/gio.h>

#include <cstdio>

#include "base/internal_texts.h"
#include "platform/linux/toolkit_language.h"

namespace tarvix::linux_platform {

Result<Done, std::string> GioExternalOpener::open(const std::string& uri) {
  // The browser speaks the desktop's language, not the one chosen for Tarvix's interface.
  GAppLaunchContext* context = g_app_launch_context_new();
  if (const auto desktop = desktop_language_variable()) {
    g_app_launch_context_setenv(context, "LANGUAGE", desktop->c_str());
  } else {
    // With no desktop language known, LANGUAGE is removed so the process's own value is not passed
    // on.
    g_app_launch_context_unsetenv(context, "LANGUAGE");
  }
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
  g_object_unref(context);
  if (launched) return Done{};
  // Without a GError a fixed text is used, and no code is appended.
  std::string text = error ? std::string(error->message) : std::string(texts::kNoProgramForLink);
  if (error) {
    text += " (0x" + [code = static_cast<unsigned>(error->code)] {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%08X", code);
      return std::string(digits);
    }() + ")";
    g_error_free(error);
  }
  return fail(std::move(text));
}

}  // namespace tarvix::linux_platform
