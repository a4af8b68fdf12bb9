// The built-in viewer's way to a document whose path is not UTF-8: the engine's web process ends at
// once on a file: URL that escapes such bytes, whatever the file. The document is shown through a
// link whose whole path is UTF-8; the program itself keeps and uses the real path everywhere else.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarvix::files {

// Where the links live: "<identifier>-liens" in the runtime folder when that folder is this user's
// alone, else "/tmp/<identifier>-liens-<uid>".
std::filesystem::path reader_links_folder(std::string_view identifier);

// The link to `document` (an absolute path) in `folder`, made or found there:
// "<folder>/<16 hex digits naming the path>/<display name>", the name cut to the limit on names.
// Nothing when `folder` is not a folder of this user's alone (it is made when missing) or the link
// cannot be made.
std::optional<std::filesystem::path> reader_link(const std::filesystem::path& folder,
                                                 const std::filesystem::path& document);

}  // namespace tarvix::files
