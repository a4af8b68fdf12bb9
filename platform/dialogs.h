// File dialogs of the desktop: choosing where a copy goes and which document to open.
// Both block their caller until the user answers, so they are called from worker threads only.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvix::platform {

struct FileFilter {
  std::string name;                     // shown to the user
  std::vector<std::string> extensions;  // without dots, e.g. "pdf"
};

struct SaveRequest {
  std::string parent_window;  // label of the window the dialog belongs to
  std::string title;          // empty: none of its own
  FileFilter filter;
  std::string proposed_name;
  std::string start_folder;   // empty: the dialog's own choice
};

struct OpenRequest {
  std::string parent_window;
  std::string title;
  FileFilter filter;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // nullopt when the user cancelled or chose something that is not a local file.
  virtual std::optional<std::string> choose_save_path(const SaveRequest& request) = 0;
  virtual std::optional<std::string> choose_open_path(const OpenRequest& request) = 0;
};

}  // namespace tarvix::platform
