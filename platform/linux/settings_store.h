// The per-user settings file (the interface language) under the configuration folder, and the
// small JSON object file it shares with the window-state store: bounded reads, atomic replacement.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/services.h"

namespace tarvix::linux_platform {

// "$XDG_CONFIG_HOME/<identifier>" (or "$HOME/.config/<identifier>"); nullopt without a home.
std::optional<std::string> config_folder(std::string_view identifier);

// Writes `contents` to a temporary sibling, flushes it to disk and renames it over `path`, so
// that readers see the old file or the new one, never a part. A failure leaves no temporary file.
Result<Done, platform::StoreError> replace_file(const std::string& path, std::string_view contents);

// A JSON object kept in one file. A file that is not a JSON object of reasonable size and depth is
// damaged: it reads as empty, and the next write first moves it aside to "<name>.damaged" so that
// what it held is not lost without a trace.
class JsonObjectFile {
 public:
  static constexpr std::size_t kMaxFileSize = 256 * 1024;
  // Far deeper than anything written here; deeper files would cost stack when written back.
  static constexpr int kMaxDepth = 32;

  explicit JsonObjectFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  std::string damaged_path() const { return path_ + ".damaged"; }

  // The object in the file: empty when missing or damaged.
  nlohmann::json read() const;
  // Reads the object, lets `change` edit it, and replaces the file with the result.
  template <typename Change>
  Result<Done, platform::StoreError> update(Change&& change) {
    nlohmann::json object = read();
    if (damaged_) set_damaged_aside();
    change(object);
    return write(object);
  }
  // Sets member `name` to `value`. A value already there that `well_formed` refuses was not
  // written by this program: the file is kept aside first, as a damaged one is, since the
  // replacement would otherwise lose it without a trace.
  template <typename WellFormed>
  Result<Done, platform::StoreError> replace_member(const std::string& name, nlohmann::json value,
                                                    WellFormed&& well_formed) {
    nlohmann::json object = read();
    if (!damaged_) {
      const auto found = object.find(name);
      if (found != object.end() && !well_formed(*found)) {
        damaged_ = true;
        problem_ = path_ + ": \"" + name + "\" holds a value of another shape";
      }
    }
    if (damaged_) set_damaged_aside();
    object[name] = std::move(value);
    return write(object);
  }
  std::optional<std::string> problem() const { return problem_; }

 private:
  Result<Done, platform::StoreError> write(const nlohmann::json& object);
  void set_damaged_aside();

  std::string path_;
  mutable bool damaged_ = false;
  mutable std::optional<std::string> problem_;
};

class FileSettingsStore : public platform::SettingsStore {
 public:
  static constexpr std::string_view kFileName = "settings.json";
  static constexpr std::size_t kMaxValueSize = 4096;

  // `folder` is made (mode 0700) on the first write when missing.
  explicit FileSettingsStore(std::string folder);

  std::optional<std::string> get(std::string_view name) const override;
  Result<Done, platform::StoreError> set(std::string_view name, std::string_view value) override;
  std::optional<std::string> problem() const override { return file_.problem(); }

  const std::string& path() const { return file_.path(); }

 private:
  std::string folder_;
  mutable JsonObjectFile file_;
};

// Makes `folder` and its missing parents, private to the user.
Result<Done, platform::StoreError> make_folder(const std::string& folder);

}  // namespace tarvix::linux_platform
