// Which framework commands ("plugin:window|close") the pages may call, resolved from the
// capability and the permission manifests at build time into a read-only grant table.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tarvix::config {

// Who is calling: the labels of the window and web view the page lives in, and whether the
// page was served from the program's own origin.
struct Caller {
  std::string window_label;
  std::string web_view_label;
  bool own_origin = false;
};

// Local grants serve only pages of the program's own origin; nothing here grants a command to
// a remote page.
enum class ExecutionContext { Local };

// One grant of a command. Empty web-view patterns mean every web view of a matching window.
struct CommandGrant {
  ExecutionContext context = ExecutionContext::Local;
  std::span<const std::string_view> window_patterns;
  std::span<const std::string_view> web_view_patterns;
};

struct CommandGrants {
  std::string_view command;
  std::span<const CommandGrant> grants;
};

// `*` matches any run of bytes, `?` exactly one; everything else matches itself.
bool label_matches(std::string_view pattern, std::string_view label);

class CommandGrantTable {
 public:
  // `entries` sorted by command name, names unique.
  explicit CommandGrantTable(std::span<const CommandGrants> entries) : entries_(entries) {}

  // True when one grant of the command matches the caller.
  bool allows(std::string_view command, const Caller& caller) const;

  // The grants of the command; empty when the command is not granted at all.
  std::span<const CommandGrant> grants(std::string_view command) const;

  std::size_t command_count() const { return entries_.size(); }
  std::size_t grant_count() const;

  std::span<const CommandGrants> entries() const { return entries_; }

 private:
  std::span<const CommandGrants> entries_;
};

// The table generated from config/capabilities.json.
const CommandGrantTable& command_grants();

}  // namespace tarvix::config
