// The journal: one French line per event, appended to the file that TARVIX_JOURNAL names.
// No time stamps, no levels; one line is one write, whatever the thread, and one line is what a
// caller wrote, whatever its values hold (escaped_text).
#pragma once

#include <string>
#include <string_view>

namespace tarvix {

class Journal {
 public:
  // An empty path: journal lines go nowhere.
  explicit Journal(std::string path);
  // Follows TARVIX_JOURNAL, read again at every line.
  static Journal from_environment();

  void write(std::string_view line) const;

 private:
  std::string path() const;

  std::string path_;
  bool from_environment_ = false;
};

}  // namespace tarvix
