#include "reading/memory_file.h"

#include "base/file_io.h"
#include "base/internal_texts.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace tarvix::reading {
namespace {

namespace fs = std::filesystem;

// Enough to never run out in practice, small enough that a full folder cannot stall start-up.
constexpr int kMaxSetAsideNames = 1000;

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

enum class ReadOutcome { Missing, Read, Unreadable };

struct FileRead {
  ReadOutcome outcome;
  std::string text;
  std::string reason;
};

// Never blocks (a FIFO under the file's name is refused, not waited on) and never reads more
// than a memory file can legitimately hold.
FileRead read_bounded(const fs::path& file) {
  auto read = read_regular_text(file, kMaxFileBytes);
  if (read.ok()) return {ReadOutcome::Read, std::move(read.value()), {}};
  const ReadFailure& failure = read.error();
  // ENOTDIR: a file stands where a folder of the path should be; nothing is there to lose.
  if (failure.step == ReadStep::Open && (failure.error == ENOENT || failure.error == ENOTDIR)) {
    return {ReadOutcome::Missing, {}, {}};
  }
  return {ReadOutcome::Unreadable, {}, describe(failure)};
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Moves the damaged file to the first free "<name>.illisible-<n>"; never replaces another file.
std::optional<fs::path> set_aside(const fs::path& file, int& error) {
  for (int n = 1; n <= kMaxSetAsideNames; ++n) {
    fs::path aside = file;
    aside += ".illisible-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    error = errno;
    if (error != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

LoadedMemory keep_away_from(const fs::path& file, const std::string& reason, const Journal& journal) {
  int error = 0;
  if (auto aside = set_aside(file, error)) {
    journal.write(texts::memory_set_aside_line(aside->string(), reason));
    return {{}, true};
  }
  journal.write(texts::memory_left_alone_line(file.string(), reason, system_text(error)));
  return {{}, false};
}

}  // namespace

EnvironmentLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::optional<fs::path> memory_file_location(std::string_view identifier, const EnvironmentLookup& environment) {
  if (auto chosen = environment("TARVIX_MEMOIRE"); chosen && !chosen->empty()) return fs::path(*chosen);
  fs::path data_home;
  // A relative XDG_DATA_HOME is invalid and must be ignored.
  if (auto xdg = environment("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    data_home = *xdg;
  } else if (auto home = environment("HOME"); home && fs::path(*home).is_absolute()) {
    data_home = fs::path(*home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return data_home / std::string(identifier) / "lecture.json";
}

fs::path temporary_sibling(const fs::path& file) {
  return tarvix::temporary_sibling(file.parent_path() / file.stem(), "", ".json.tmp");
}

LoadedMemory load_memory_file(const fs::path& file, const Journal& journal) {
  FileRead read = read_bounded(file);
  if (read.outcome == ReadOutcome::Missing) return {};
  if (read.outcome == ReadOutcome::Unreadable) return keep_away_from(file, read.reason, journal);
  if (blank(read.text)) return {};  // nothing in it could be lost
  auto entries = parse_reading_memory(read.text);
  if (!entries.ok()) return keep_away_from(file, entries.error().detail, journal);
  return {std::move(entries.value()), true};
}

Result<Done, SaveFailure> replace_file(const fs::path& file, std::string_view text) {
  const fs::path folder = file.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(SaveFailure{SaveError::CreateFolder, folder.string() + " : " + error.message()});
  }
  auto replaced = tarvix::replace_file(file, temporary_sibling(file), text);
  if (!replaced.ok()) {
    const auto& failure = replaced.error();
    const SaveError step = failure.step == ReplaceStep::Rename ? SaveError::Rename : SaveError::WriteTemporary;
    return fail(SaveFailure{step, describe(failure)});
  }
  return Done{};
}

}  // namespace tarvix::reading
