#include "platform/linux/external_opener.h"

#include <gio/gio.h>

#include <cstdio>

namespace tarvix::linux_platform {

Result<Done, std::string> GioExternalOpener::open(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return Done{};
  std::string text = error ? error->message : "aucun programme pour ce lien";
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
