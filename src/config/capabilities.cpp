/*
 * Decides whether a caller may run a framework command. CommandGrantTable finds a command's grants
 * by binary search, and allows accepts the call when any one grant matches. A match needs a caller
 * of the program's own origin and a window label that matches at least one window pattern. When
 * the grant has web view patterns, the caller's web view label must also match one of them.
 */
#include "config/capabilities.h"

#include <algorithm>

namespace tarvix::config {
namespace {

bool grant_matches(const CommandGrant& grant, const Caller& caller) {
  if (grant.context == ExecutionContext::Local && !caller.own_origin) {
    return false;
  }
  const auto matches = [](std::string_view label) {
    return [label](std::string_view pattern) { return label_matches(pattern, label); };
  };
  // With no window patterns none_of is true, so such a grant matches no caller.
  if (std::none_of(grant.window_patterns.begin(), grant.window_patterns.end(),
                   matches(caller.window_label))) {
    return false;
  }
  return grant.web_view_patterns.empty() ||
         std::any_of(grant.web_view_patterns.begin(), grant.web_view_patterns.end(),
                     matches(caller.web_view_label));
}

}  // namespace

// Iterative with one backtrack point (the last `*`), so a hostile label cannot make the match
// exponential.
bool label_matches(std::string_view pattern, std::string_view label) {
  std::size_t p = 0;
  std::size_t l = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_label = 0;
  while (l < label.size()) {
    // '?' stands for one byte, not one UTF-8 character.
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p;
      ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_label = l;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last `*` takes one more label byte and matching restarts right after it.
      // For pattern "a*b" and label "axxb", the star grows to "xx" before "b" matches.
      p = star + 1;
      l = ++star_label;
    } else {
      return false;
    }
  }
  // Trailing stars match an empty rest, so "main*" matches "main"; an empty label matches only an
  // empty pattern or one made of stars.
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

std::span<const CommandGrant> CommandGrantTable::grants(std::string_view command) const {
  // lower_bound relies on the entries being sorted by command name.
  const auto it = std::lower_bound(
      entries_.begin(), entries_.end(), command,
      [](const CommandGrants& entry, std::string_view name) { return entry.command < name; });
  if (it == entries_.end() || it->command != command) {
    return {};
  }
  return it->grants;
}

bool CommandGrantTable::allows(std::string_view command, const Caller& caller) const {
  const std::span<const CommandGrant> found = grants(command);
  // An unknown command has an empty grant span, so it is never allowed.
  return std::any_of(found.begin(), found.end(),
                     [&caller](const CommandGrant& grant) { return grant_matches(grant, caller); });
}

std::size_t CommandGrantTable::grant_count() const {
  std::size_t count = 0;
  for (const CommandGrants& entry : entries_) {
    count += entry.grants.size();
  }
  return count;
}

}  // namespace tarvix::config
