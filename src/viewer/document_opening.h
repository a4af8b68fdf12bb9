// The one road by which a PDF file becomes the document shown for reading: the viewer's position
// is captured first (a reply and a 500 ms timer race), then the file is checked and shown with
// the page and zoom the reading memory kept for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_error.h"
#include "app/app.h"
#include "base/result.h"

namespace tarvix::viewer {

inline constexpr std::chrono::milliseconds kCaptureTimeout{500};

// Any thread; never blocks, never shows anything itself.
void open_document(App& app, const std::filesystem::path& path);
// Runs `next` once the viewer's position is captured into the reading memory, or at once when
// nothing is read in the viewer; on the calling thread when at once, else on the main thread.
void after_position_capture(App& app, std::function<void()> next);
// Starts the timer that races the viewer's position answer: once kCaptureTimeout has passed, it
// runs `slot`. Returns the slot to hand to the viewer: running it stops the timer, then runs `slot`.
std::shared_ptr<PendingContinuation> start_capture_timer(App& app, std::shared_ptr<PendingContinuation> slot);
// Main thread: shows the document (or parks it while printing) and reports its own failures.
void show_document(App& app, const std::filesystem::path& path);
// Checks the file and navigates `document` to it; the caller reports a failure. When a page load
// follows, the bar hears so before anything the caller pushes next.
Result<Done, files::FileError> show_in_reader(App& app, const std::filesystem::path& path);

// Whether the document view, showing `shown`, loads a page when sent to `target`: not when only
// the fragment changes to another one, which the engine takes as a move within the same page.
bool navigation_loads_page(std::string_view shown, std::string_view target);

// file:///a/b%20c.pdf for /a/b c.pdf; nothing for a relative path or one that is not UTF-8.
std::optional<std::string> file_url(const std::filesystem::path& path);
// What the built-in viewer is given for `path`: its file URL, or for a path that is not UTF-8 the
// URL of its link (files/reader_link.h); nothing for a relative path or when no link can be made.
std::optional<std::string> reader_url(const std::filesystem::path& path);
// "page=12&zoom=125", "zoom=50", or "" (no fragment).
std::string position_fragment(std::uint32_t page, std::optional<double> zoom);

// The file: URL, without fragment, of the document last given to the viewer.
std::optional<std::string> shown_document_url();

}  // namespace tarvix::viewer
