// Where the user is while editing, and where reading takes up again: the page an editing page
// opens at, the place the page reports, and the page reading shows after leaving or after a copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "lib/app.h"

namespace tarvix::shell {

// The page reading shows for the current document, as the viewer last reported it.
std::optional<std::uint32_t> reading_page(const App& app);

// An editing page is about to open at `page` (unknown: wherever it opens); nothing worked on yet.
void start_editor_place(App& app, std::optional<std::uint32_t> page);
// The editing page reports its place; 0 stands for "not known" in both.
void record_editor_place(App& app, std::uint32_t shown, std::uint32_t worked);
// The page reading should show after the editing page: the page it shows.
std::optional<std::uint32_t> editor_shown_page(const App& app);

// A copy was written at `copy`: reading opens it at the last page worked on, else at the page
// shown, whatever an earlier copy of that name left in the reading memory. From then on the place
// is that page, so leaving after the copy does not move reading elsewhere.
void remember_copy_place(App& app, const std::filesystem::path& copy);
// Reading shows `path` again at the page the editing page shows.
void remember_reading_place(App& app, const std::filesystem::path& path);

}  // namespace tarvix::shell
