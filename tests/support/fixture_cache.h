// Costly fixtures (a certificate database, a document printed by Chromium or Ghostscript) made once
// and kept under the build folder, keyed by everything they are made from. CTest runs each test
// case in its own process, so a fixture made once per test program would still be made once per
// test case; on disk it is made once, and every test case works on its own copy of it.
//
// A key holds the inputs: the commands or source text, the version of the tool that makes the
// fixture, and anything the result depends on beyond them (a certificate's validity starts on the
// day it is made). A change of any of them makes a new entry; stale entries are only disk space,
// and `rm -rf build/test-cache` drops them all.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace tarvix::testing {

// A key's file name: 64-bit FNV-1a of its text, in hex.
inline std::string fixture_key_name(std::string_view key) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  std::ostringstream out;
  out << std::hex << hash;
  return out.str();
}

inline std::filesystem::path fixture_cache_root() {
#ifdef TARVIX_BINARY_DIR
  return std::filesystem::path(TARVIX_BINARY_DIR) / "test-cache";
#else
  return std::filesystem::temp_directory_path() / "tarvix-test-cache";
#endif
}

// Where `tool` is found on PATH, its size and its time of change: a new version of the tool makes
// a new key. Empty when the tool is not found.
inline std::string tool_identity(std::string_view tool) {
  namespace fs = std::filesystem;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path == nullptr ? "" : path);
  std::error_code error;
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / tool;
    if (::access(candidate.c_str(), X_OK) != 0) continue;
    const fs::path real = fs::canonical(candidate, error);
    if (error) continue;
    const auto size = fs::file_size(real, error);
    const auto changed = fs::last_write_time(real, error).time_since_epoch().count();
    if (error) continue;
    return real.string() + " " + std::to_string(size) + " " + std::to_string(changed);
  }
  return {};
}

// Fills `folder` (which must exist) with the files of the fixture `kind`/`key`: copied from the
// cache when an earlier test made them, otherwise made by `make(folder)` and, when it returns
// true, kept for the next ones. Returns whether the files are there, made or copied. Test
// programs running side by side make each fixture once: the first holds a lock while it makes it,
// the others wait and copy.
inline bool cached_fixture(std::string_view kind, std::string_view key, const std::filesystem::path& folder,
                           const std::function<bool(const std::filesystem::path&)>& make) {
  namespace fs = std::filesystem;
  const fs::path entries = fixture_cache_root() / kind;
  const std::string name = fixture_key_name(key);
  const fs::path entry = entries / name;
  std::error_code error;
  const auto copy_out = [&]() {
    if (!fs::is_directory(entry, error)) return false;
    fs::copy(entry, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    return !error;
  };
  if (copy_out()) return true;

  fs::create_directories(entries, error);
  const int lock = ::open((entries / (name + ".lock")).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  bool ready = copy_out();
  if (!ready && make(folder)) {
    ready = true;
    // Published whole or not at all: a copy beside the entry, renamed into place.
    const fs::path part = entries / (name + ".part-" + std::to_string(::getpid()));
    fs::remove_all(part, error);
    fs::copy(folder, part, fs::copy_options::recursive, error);
    if (!error) fs::rename(part, entry, error);
    if (error) {
      fs::remove_all(part, error);
    } else {
      std::ofstream(entries / (name + ".key")) << key;  // what the entry was made from, for a reader
    }
  }
  if (lock >= 0) ::close(lock);  // releases the lock
  return ready;
}

}  // namespace tarvix::testing
