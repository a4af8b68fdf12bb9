/*
 * Finds the per-user configuration folder, makes folders with mode 0700, and keeps a JSON object
 * in one file that is read within size and depth limits and rewritten through a uniquely named
 * temporary file. JsonObjectFile::read records in damaged_ and problem_ whether the file was
 * unusable. update and replace_member check that record to move the file aside before write
 * replaces it, so the read must come first. FileSettingsStore rereads settings.json on every get
 * and goes through update on every set.
 */
#include "platform/linux/settings_store.h"

#include "base/file_io.h"
#include "base/internal_texts.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tarvix::linux_platform {

using platform::StoreError;
using platform::StoreErrorKind;

namespace {

// Reads errno when called, so it must run before any other call can change errno.
std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Examples: "a/b" gives "a", "name" gives "." and "/x" gives "/". Both "." and "/" are their own
// parents, which ends the recursion in make_folder.
std::string parent_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Together with the process id, this keeps writes running at the same time, in this process or
// another, from choosing the same temporary name.
std::atomic<unsigned> temporary_counter{0};

}  // namespace

std::optional<std::string> config_folder(std::string_view identifier) {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  // A relative value is invalid and ignored, as the base-directory rules say.
  if (config_home != nullptr && config_home[0] == '/') return std::string(config_home) + "/" + std::string(identifier);
  std::string home;
  // HOME counts only when it is absolute. Otherwise the password entry for the real user id
  // supplies the home folder.
  if (const char* value = std::getenv("HOME"); value != nullptr && value[0] == '/') {
    home = value;
  } else if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    home = entry->pw_dir;
  }
  // No password entry, or an empty pw_dir, ends here with no folder.
  if (home.empty()) return std::nullopt;
  return home + "/.config/" + std::string(identifier);
}

Result<Done, StoreError> make_folder(const std::string& folder) {
  if (folder.empty()) return fail(StoreError{StoreErrorKind::NoFolder, std::string(texts::kNoFolder)});
  struct stat info {};
  // An existing folder is accepted whatever its mode. An existing non-folder is an error and is
  // not replaced.
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return Done{};
    return fail(StoreError{StoreErrorKind::NoFolder, texts::at_path_text(folder, texts::kNotAFolder)});
  }
  const std::string parent = parent_of(folder);
  // Missing parents are made first, top down, each with mode 0700.
  if (parent != folder) {
    if (auto made = make_folder(parent); !made) return made;
  }
  // EEXIST is accepted because another process may make the folder between the stat above and this
  // call.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(StoreError{StoreErrorKind::NoFolder, errno_text(folder)});
  }
  return Done{};
}

Result<Done, StoreError> replace_file(const std::string& path, std::string_view contents) {
  // For example, the eighth write of process 4242 gets the suffix ".tmp-4242-7".
  const std::filesystem::path temporary = tarvix::temporary_sibling(
      path, "", ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(temporary_counter.fetch_add(1)));
  auto replaced = tarvix::replace_file(path, temporary, contents);
  if (!replaced.ok()) return fail(StoreError{StoreErrorKind::WriteFailed, describe(replaced.error())});
  return Done{};
}

nlohmann::json JsonObjectFile::read() const {
  // Cleared first, so damaged_ and problem_ describe only the latest read. They are mutable
  // because read is const.
  damaged_ = false;
  problem_.reset();
  // A FIFO or a device at that name must not hang or flood the reader.
  const auto contents = read_regular_text(path_, kMaxFileSize);
  // A missing or unreadable file is not damaged. It reads as empty, stays in place and leaves
  // problem() empty.
  if (!contents.ok() && contents.error().step != ReadStep::TooLarge) return nlohmann::json::object();
  if (!contents.ok()) {
    damaged_ = true;
    problem_ = path_ + ": larger than " + std::to_string(kMaxFileSize) + " bytes";
    return nlohmann::json::object();
  }
  bool too_deep = false;
  // Depth counts the containers already open, so the top-level object is depth 0 and the
  // thirty-third nested container trips the limit. From then on every event returns false and
  // nothing more is kept.
  const nlohmann::json::parser_callback_t depth_check = [&too_deep](int depth, nlohmann::json::parse_event_t event,
                                                                    nlohmann::json&) {
    const bool opens =
        event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start;
    if (opens && depth >= kMaxDepth) too_deep = true;
    return !too_deep;
  };
  nlohmann::json parsed = nlohmann::json::parse(*contents, depth_check, /*allow_exceptions=*/false);
  if (too_deep) {
    damaged_ = true;
    problem_ = path_ + ": nested more than " + std::to_string(kMaxDepth) + " levels deep";
    return nlohmann::json::object();
  }
  // Valid JSON that is not an object, such as an array, also counts as damaged, so the next update
  // moves it aside.
  if (parsed.is_discarded() || !parsed.is_object()) {
    damaged_ = true;
    problem_ = path_ + ": not a JSON object";
    return nlohmann::json::object();
  }
  return parsed;
}

void JsonObjectFile::set_damaged_aside() {
  // Called only after a damaged read, so problem_ holds a value. rename replaces any earlier
  // ".damaged" file.
  const std::string aside = damaged_path();
  if (::rename(path_.c_str(), aside.c_str()) == 0) {
    problem_ = *problem_ + "; kept as " + aside;
  } else {
    problem_ = *problem_ + "; " + errno_text(aside);
  }
  // Cleared so that each damaged read moves at most one file aside.
  damaged_ = false;
}

Result<Done, StoreError> JsonObjectFile::write(const nlohmann::json& object) {
  // Missing folders are made before every write, so a deleted configuration folder comes back.
  if (auto made = make_folder(parent_of(path_)); !made) return made;
  // Text that is not UTF-8 is replaced rather than thrown at the caller.
  return replace_file(path_, object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

FileSettingsStore::FileSettingsStore(std::string folder)
    : folder_(std::move(folder)), file_(folder_ + "/" + std::string(kFileName)) {}

std::optional<std::string> FileSettingsStore::get(std::string_view name) const {
  const nlohmann::json object = file_.read();
  const auto found = object.find(std::string(name));
  // A missing member and a member of another type, such as a number, both read as no value.
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

Result<Done, StoreError> FileSettingsStore::set(std::string_view name, std::string_view value) {
  // Name and value are each limited to kMaxValueSize bytes. Longer ones fail before the file is
  // touched.
  if (value.size() > kMaxValueSize || name.size() > kMaxValueSize) {
    return fail(StoreError{StoreErrorKind::WriteFailed, std::string(texts::kValueTooLong)});
  }
  return file_.update([&](nlohmann::json& object) { object[std::string(name)] = std::string(value); });
}

}  // namespace tarvix::linux_platform
