// Where the reading memory lives on disk, how it is read once at start-up (a damaged file is set
// aside, never overwritten) and how it is replaced whole (temporary sibling, fsync, rename).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/journal.h"
#include "base/result.h"
#include "reading/entry.h"

namespace tarvix::reading {

// Reads one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
EnvironmentLookup process_environment();

// TARVIX_MEMOIRE when set and not empty; else lecture.json in the user's data folder of the
// program identifier ($XDG_DATA_HOME, else ~/.local/share); nullopt when no home is known.
std::optional<std::filesystem::path> memory_file_location(std::string_view identifier,
                                                          const EnvironmentLookup& environment);

// The sibling written before the rename: "lecture.json" -> "lecture.json.tmp", the name cut short
// when the whole would pass the folder's limit on names.
std::filesystem::path temporary_sibling(const std::filesystem::path& file);

struct LoadedMemory {
  std::vector<Entry> entries;
  // False when a damaged file could not be moved aside: the run then leaves it alone.
  bool writable = true;
};

// Reads the memory file. A missing or blank file gives an empty memory. A file that cannot be
// read or parsed also gives an empty memory, but is first renamed to "<name>.illisible-<n>" so
// that the next save does not destroy what it held; the journal says where it went.
LoadedMemory load_memory_file(const std::filesystem::path& file, const Journal& journal);

enum class SaveError { CreateFolder, WriteTemporary, Rename };
struct SaveFailure {
  SaveError error;
  std::string detail;  // the system's text, with the path concerned
};

// Replaces `file` with `text` so that a reader sees either the old or the new text whole,
// even if the process dies at any point. Missing parent folders are created.
Result<Done, SaveFailure> replace_file(const std::filesystem::path& file, std::string_view text);

}  // namespace tarvix::reading
