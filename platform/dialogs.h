// File dialogs of the desktop: choosing where a copy goes and which document to open. Both are
// shown from the main loop and answer there later: nothing waits for the user.
#pragma once

#include <functional>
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

// The chosen path; nullopt when the user cancelled or chose something that is not a local file.
using OpenAnswer = std::function<void(std::optional<std::string>)>;
using SaveAnswer = std::function<void(std::optional<std::string>)>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Any thread (the dialog is posted to the main loop when asked from elsewhere). Shows the
  // dialog, modal over its window, and returns at once; `answered` runs later on the main thread,
  // at most once, when the user has chosen or cancelled. A dialog that goes without an answer
  // (its window destroyed with the program's, or the loop ended before it could be shown) never
  // calls it.
  virtual void choose_save_path(const SaveRequest& request, SaveAnswer answered) = 0;
  // As choose_save_path, for a document to open.
  virtual void choose_open_path(const OpenRequest& request, OpenAnswer answered) = 0;
};

}  // namespace tarvix::platform
