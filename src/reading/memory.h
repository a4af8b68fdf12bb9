// The reading memory: page, zoom and bookmark of up to 500 documents, saved whole after every
// change, and the viewer session that feeds it. The list and the session each have their own lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cell.h"
#include "base/journal.h"
#include "reading/entry.h"
#include "reading/memory_file.h"
#include "reading/viewer_session.h"

namespace tarvix {
struct App;
}

namespace tarvix::reading {

// What one writer changes in the shown document's entry; an absent member is left as it is.
struct EntryChange {
  std::optional<std::uint32_t> page;
  std::optional<std::optional<std::uint32_t>> bookmark;
  std::optional<std::optional<double>> zoom;
};

// The one update rule of the list: the path's entry moves to the front with the change applied,
// or leaves the list when it no longer remembers anything; the list keeps kMaxEntries at most.
void store_entry(std::vector<Entry>& entries, std::string_view path, const EntryChange& change);

// What a document is opened with, taken from its entry (page 0 and no zoom without one).
struct RestoreTargets {
  std::uint32_t page = 0;
  std::optional<double> zoom;
  std::uint64_t generation = 0;
};

// The shown document as a bookmark command needs it; a copy taken under the session's lock.
struct ReadingContext {
  std::string shown_path;
  std::optional<std::uint32_t> last_page;
  std::uint64_t generation = 0;
  std::optional<std::string> devtools_session;
};

// A position query the poll may start now.
struct PositionQuery {
  std::uint64_t generation = 0;
  std::optional<std::string> devtools_session;
};

struct ShownPosition {
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> bookmark;
};

class Memory {
 public:
  // `file` absent: nothing is ever read or written.
  Memory(std::optional<std::filesystem::path> file, LoadedMemory loaded, const Journal& journal);
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // Reads the file once; the memory is never read from disk again.
  static Memory open(std::optional<std::filesystem::path> file, const Journal& journal);

  const std::optional<std::filesystem::path>& file() const { return file_; }
  std::vector<Entry> entries() const { return entries_.get(); }
  std::optional<Entry> entry_for(std::string_view path) const;

  // Changes the list and saves it; the file always holds one whole state of the list.
  void update(std::string_view path, const EntryChange& change);
  // Writes the list as it stands. Failures go to the journal only.
  void save();

  ViewerSession session() const { return session_.get(); }
  // A document is about to be shown: its remembered page and zoom, and a new generation.
  RestoreTargets begin_document(std::string path);
  // One answer of the viewer for `generation`: records what changed, journals and saves it.
  // Returns whether anything was recorded (the bar then needs a fresh state).
  bool record_viewer_position(std::uint64_t generation, std::optional<std::string> devtools_session,
                              const PositionReport& report, Clock::time_point now);
  // A finished go-to-page exchange keeps its DevTools session when the document is still shown.
  void keep_devtools_session(std::uint64_t generation, std::string devtools_session);
  // Starts a poll query unless one is still awaited; an unanswered one older than the grace
  // costs its DevTools session so that the next query attaches again.
  std::optional<PositionQuery> begin_position_query(Clock::time_point now);

  // Present in the reading mode once a document was shown.
  std::optional<ReadingContext> reading_context(bool reading_mode) const;
  // Sets or clears the bookmark on the reported page; nullopt (and no change) before any page
  // was reported. Otherwise the bookmark as it now stands.
  std::optional<std::optional<std::uint32_t>> toggle_bookmark(const ReadingContext& context);
  std::optional<std::uint32_t> bookmark_of(std::string_view path) const;
  // The bar's page and bookmark for the document of the viewer session.
  ShownPosition shown_page_and_bookmark() const;

 private:
  void save_locked(const std::vector<Entry>& entries);

  const std::optional<std::filesystem::path> file_;
  const bool writable_;
  const Journal& journal_;
  mutable Cell<std::vector<Entry>> entries_;
  mutable Cell<ViewerSession> session_;
};

// The commands' side, which also refreshes the bar.
void record_viewer_position(const App& app, Memory& memory, std::uint64_t generation,
                            std::optional<std::string> devtools_session, const PositionReport& report);
void toggle_bookmark(const App& app, Memory& memory, bool reading_mode);
// Where go_to_bookmark sends the viewer, with the exchange's generation and cached session.
struct BookmarkJump {
  std::uint32_t page = 0;
  std::uint64_t generation = 0;
  std::optional<std::string> devtools_session;
};
std::optional<BookmarkJump> bookmark_jump(const Memory& memory, bool reading_mode);

// The same on the program's own memory (`App::memory`); nothing happens before set-up made one.
void record_viewer_position(const App& app, std::uint64_t generation, std::optional<std::string> devtools_session,
                            const PositionReport& report);
void toggle_bookmark(const App& app, bool reading_mode);
std::optional<BookmarkJump> bookmark_jump(const App& app, bool reading_mode);

}  // namespace tarvix::reading
