/*
 * Keeps the per-document list and the viewer session in two separately locked cells, and no method
 * here holds both locks at once. Only store_entry changes the list, and update and toggle_bookmark
 * save the list under the same lock right after changing it. begin_document reads a document's
 * entry and then resets the session with a new generation. Each viewer answer is applied to the
 * session first and then written into the list. The App-facing functions at the end refresh the
 * bar only when something changed, and the App overloads do nothing without app.memory.
 */
#include "reading/memory.h"

#include <algorithm>

#include "files/file_path.h"
#include "app/app.h"
#include "base/internal_texts.h"

namespace tarvix::reading {
namespace {

// Journal lines of the memory, spelled once.

std::vector<Entry>::const_iterator find_entry(const std::vector<Entry>& entries, std::string_view path) {
  // Matching uses files::same_path, not string equality, so two spellings of one path can find the
  // same entry.
  return std::find_if(entries.begin(), entries.end(),
                      [&](const Entry& entry) { return files::same_path(entry.path, std::string(path)); });
}

}  // namespace

void store_entry(std::vector<Entry>& entries, std::string_view path, const EntryChange& change) {
  Entry entry;
  // Taking the old entry out first lets the change apply to its stored values before it is
  // reinserted at the front. A new path starts from Entry's defaults: page 1, no bookmark, no
  // zoom.
  if (auto it = find_entry(entries, path); it != entries.end()) {
    entry = *it;
    entries.erase(it);
  }
  // The path is stored as given now, even when same_path matched a differently spelled one.
  entry.path = std::string(path);
  // An absent outer optional leaves a field as it is; a present but empty one clears it. For
  // example, bookmark = optional(nullopt) removes the bookmark.
  if (change.page) entry.page = *change.page;
  if (change.bookmark) entry.bookmark = *change.bookmark;
  if (change.zoom) entry.zoom = *change.zoom;
  // An entry already erased above is simply not reinserted. Example: page 1, bookmark just
  // cleared, no zoom, so it leaves the list.
  if (entry.worth_keeping()) entries.insert(entries.begin(), std::move(entry));
  // With 500 entries and a new path inserted at the front, the size becomes 501 and the last,
  // least recent entry is cut.
  if (entries.size() > kMaxEntries) entries.resize(kMaxEntries);
}

Memory::Memory(std::optional<std::filesystem::path> file, LoadedMemory loaded, const Journal& journal)
    : file_(std::move(file)), writable_(loaded.writable), journal_(journal), entries_(std::move(loaded.entries)) {}

Memory Memory::open(std::optional<std::filesystem::path> file, const Journal& journal) {
  LoadedMemory loaded = file ? load_memory_file(*file, journal) : LoadedMemory{};
  return Memory(std::move(file), std::move(loaded), journal);
}

std::optional<Entry> Memory::entry_for(std::string_view path) const {
  return entries_.with([&](const std::vector<Entry>& entries) -> std::optional<Entry> {
    auto it = find_entry(entries, path);
    if (it == entries.end()) return std::nullopt;
    return *it;
  });
}

void Memory::update(std::string_view path, const EntryChange& change) {
  entries_.with([&](std::vector<Entry>& entries) {
    store_entry(entries, path, change);
    save_locked(entries);
  });
}

void Memory::save() {
  entries_.with([&](const std::vector<Entry>& entries) { save_locked(entries); });
}

// Runs under the list's lock, so two saves never interleave and the file shows one state.
void Memory::save_locked(const std::vector<Entry>& entries) {
  // Without a file, or with a damaged file that could not be set aside, changes live only in
  // memory.
  if (!file_ || !writable_) return;
  std::vector<std::string> left_out;
  const std::string text = reading_memory_text(entries, &left_out);
  // One odd file name must not keep every other document from being remembered.
  for (const std::string& path : left_out) journal_.write(texts::memory_path_left_out_line(path));
  // A failed write leaves the list as it is; the next change writes the whole list again.
  auto written = replace_file(*file_, text);
  if (!written.ok()) journal_.write(texts::memory_not_saved_line(written.error().detail));
}

RestoreTargets Memory::begin_document(std::string path) {
  RestoreTargets targets;
  // Without an entry the targets keep page 0 and no zoom, which reset_viewer_session treats as
  // nothing to restore.
  if (auto entry = entry_for(path)) {
    targets.page = entry->page;
    targets.zoom = entry->zoom;
  }
  targets.generation = session_.with([&](ViewerSession& session) {
    reset_viewer_session(session, std::move(path), targets.page, targets.zoom);
    return session.generation;
  });
  return targets;
}

bool Memory::record_viewer_position(std::uint64_t generation, std::optional<std::string> devtools_session,
                                    const PositionReport& report, Clock::time_point now) {
  auto change = session_.with([&](ViewerSession& session) {
    return apply_position_report(session, generation, std::move(devtools_session), report, now);
  });
  // The answer belongs to an earlier document, or neither page nor zoom changed.
  if (!change) return false;
  if (change->page) journal_.write(texts::page_shown_line(*change->page));
  if (change->zoom) journal_.write(texts::zoom_kept_line(optional_text(*change->zoom)));
  // The bookmark is left untouched. A zoom of optional(nullopt) means the viewer's default is
  // back, so the stored zoom is cleared.
  update(change->path, EntryChange{change->page, std::nullopt, change->zoom});
  return true;
}

void Memory::keep_devtools_session(std::uint64_t generation, std::string devtools_session) {
  session_.with([&](ViewerSession& session) {
    // Without the generation check, a late exchange would hand the old document's session to the
    // new one.
    if (session.generation == generation) session.devtools_session = std::move(devtools_session);
  });
}

std::optional<PositionQuery> Memory::begin_position_query(Clock::time_point now) {
  return session_.with([&](ViewerSession& session) -> std::optional<PositionQuery> {
    if (!session.shown_path) return std::nullopt;
    if (session.query_started_at) {
      // Example: a query started at t is still awaited at t+3 s, so nothing is returned. At t+6 s
      // the session is dropped and a new query starts.
      if (now - *session.query_started_at < kRestoreGrace) return std::nullopt;
      session.devtools_session.reset();
    }
    session.query_started_at = now;
    return PositionQuery{session.generation, session.devtools_session};
  });
}

std::optional<ReadingContext> Memory::reading_context(bool reading_mode) const {
  if (!reading_mode) return std::nullopt;
  return session_.with([](const ViewerSession& session) -> std::optional<ReadingContext> {
    if (!session.shown_path) return std::nullopt;
    return ReadingContext{*session.shown_path, session.last_page, session.generation, session.devtools_session};
  });
}

std::optional<std::optional<std::uint32_t>> Memory::toggle_bookmark(const ReadingContext& context) {
  // No page was reported yet, so there is nothing to bookmark.
  if (!context.last_page) return std::nullopt;
  const std::uint32_t page = *context.last_page;
  auto bookmark = entries_.with([&](std::vector<Entry>& entries) {
    auto it = find_entry(entries, context.shown_path);
    // Pressing on the bookmarked page clears the bookmark; on any other page the bookmark moves to
    // it. The current page is stored either way.
    const bool on_this_page = it != entries.end() && it->bookmark == page;
    store_entry(entries, context.shown_path,
                EntryChange{page, on_this_page ? std::optional<std::uint32_t>() : page, std::nullopt});
    save_locked(entries);
    // The entry is searched again because store_entry moved it to the front or removed it when
    // nothing was left to remember.
    it = find_entry(entries, context.shown_path);
    return it == entries.end() ? std::optional<std::uint32_t>() : it->bookmark;
  });
  journal_.write(texts::bookmark_line(optional_text(bookmark)));
  return bookmark;
}

std::optional<std::uint32_t> Memory::bookmark_of(std::string_view path) const {
  auto entry = entry_for(path);
  return entry ? entry->bookmark : std::nullopt;
}

ShownPosition Memory::shown_page_and_bookmark() const {
  // Copies are taken under the session lock, which is released before bookmark_of takes the list
  // lock.
  auto [path, page] = session_.with([](const ViewerSession& session) {
    return std::pair(session.shown_path, session.last_page);
  });
  if (!path) return {page, std::nullopt};
  return {page, bookmark_of(*path)};
}

void record_viewer_position(const App& app, Memory& memory, std::uint64_t generation,
                            std::optional<std::string> devtools_session, const PositionReport& report) {
  if (memory.record_viewer_position(generation, std::move(devtools_session), report, Clock::now())) {
    app.push_ui_state();
  }
}

void toggle_bookmark(const App& app, Memory& memory, bool reading_mode) {
  auto context = memory.reading_context(reading_mode);
  if (!context) return;
  // The bar refreshes whenever a page was known, even if the toggle left no bookmark, since the
  // outer optional is still engaged.
  if (memory.toggle_bookmark(*context)) app.push_ui_state();
}

std::optional<BookmarkJump> bookmark_jump(const Memory& memory, bool reading_mode) {
  auto context = memory.reading_context(reading_mode);
  if (!context) return std::nullopt;
  auto bookmark = memory.bookmark_of(context->shown_path);
  if (!bookmark) return std::nullopt;
  return BookmarkJump{*bookmark, context->generation, std::move(context->devtools_session)};
}

void record_viewer_position(const App& app, std::uint64_t generation, std::optional<std::string> devtools_session,
                            const PositionReport& report) {
  if (app.memory) record_viewer_position(app, *app.memory, generation, std::move(devtools_session), report);
}

void toggle_bookmark(const App& app, bool reading_mode) {
  if (app.memory) toggle_bookmark(app, *app.memory, reading_mode);
}

std::optional<BookmarkJump> bookmark_jump(const App& app, bool reading_mode) {
  if (!app.memory) return std::nullopt;
  return bookmark_jump(*app.memory, reading_mode);
}

}  // namespace tarvix::reading
