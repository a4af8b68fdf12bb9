// The journal: one French line per event, appended to the file that TARVIX_JOURNAL names.
// No time stamps, no levels; one line is one write, whatever the thread.
#pragma once

#include <string>
#include <string_view>

namespace tarvix {

class Journal {
 public:
  // An empty path: journal lines go nowhere.
  explicit Journal(std::string path);
  static Journal from_environment();

  void write(std::string_view line) const;
  bool enabled() const { return !path_.empty(); }

 private:
  std::string path_;
};

}  // namespace tarvix
