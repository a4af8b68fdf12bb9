// The window-geometry store on Linux: size, position and maximized state of each window by label,
// kept in ".window-state.json" in the configuration folder, and the GTK hook that fills it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/settings_store.h"
#include "platform/services.h"

typedef struct _GtkWidget GtkWidget;

namespace tarvix::linux_platform {

class FileWindowStateStore : public platform::WindowStateStore {
 public:
  static constexpr std::string_view kFileName = ".window-state.json";
  // Geometry beyond this (in logical units) is not a window anyone had: such an entry is ignored.
  static constexpr std::int64_t kMaxExtent = 100000;

  explicit FileWindowStateStore(std::string folder);

  std::optional<platform::WindowState> restore(std::string_view label) const override;
  Result<Done, platform::StoreError> save(std::string_view label, const platform::WindowState& state) override;

  const std::string& path() const { return file_.path(); }
  std::optional<std::string> problem() const { return file_.problem(); }

 private:
  mutable JsonObjectFile file_;
};

// The size to give a window stored at `wanted`: no larger than the monitor's work `area` (a stored
// size costs memory and may exceed what X can show), and no smaller than the window's `minimum`,
// which wins when the area is smaller still.
platform::Size fit_window_size(platform::Size wanted, platform::Size area, platform::Size minimum);

// Restores the stored geometry of `window` now, its size fitted to the work area of its monitor
// and to `minimum`, and saves it when the window closes. Only the windowed geometry is kept: sizes
// seen while maximized or fullscreen are not recorded. Main thread.
void keep_window_state(GtkWidget* window, std::string label, std::shared_ptr<platform::WindowStateStore> store,
                       platform::Size minimum = {});

}  // namespace tarvix::linux_platform
