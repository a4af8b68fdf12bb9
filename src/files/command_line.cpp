/*
 * Turns argument lists into three results: the arguments that end in a pdf extension, as absolute
 * normalised paths; the process ids of the wait option; and the index of the document to show.
 * Options are found by prefix, and only the first occurrence of each one counts.
 */
#include "files/command_line.h"

#include <charconv>
#include <limits>

#include "files/pdf_file_check.h"
#include "base/utf8.h"

namespace tarvix::files {

namespace {

// An optional single "+", then digits only.
template <typename Unsigned>
std::optional<Unsigned> parse_unsigned(std::string_view text) {
  // from_chars takes no leading '+', so one is stripped here; "+" alone or "++1" then fails.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  Unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow, such as 4294967296 for uint32_t, gives result_out_of_range and so no value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string_view> first_option(std::span<const std::string> arguments, std::string_view option) {
  for (const auto& argument : arguments) {
    // Prefix match: "--tarvix-onglet=2" yields "2"; later arguments with the same prefix are
    // ignored.
    if (std::string_view(argument).starts_with(option)) return std::string_view(argument).substr(option.size());
  }
  return std::nullopt;
}

}  // namespace

std::string unquote_argument(std::string_view argument) {
  // Only a matching pair is removed, and only from valid UTF-8; a single leading quote stays.
  if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"' && is_valid_utf8(argument)) {
    return std::string(argument.substr(1, argument.size() - 2));
  }
  return std::string(argument);
}

std::vector<std::filesystem::path> pdf_arguments(std::span<const std::string> arguments, std::size_t skip,
                                                 const std::filesystem::path& working_folder) {
  std::vector<std::filesystem::path> paths;
  for (std::size_t i = skip; i < arguments.size(); ++i) {
    const std::filesystem::path argument(unquote_argument(arguments[i]));
    if (!files::has_pdf_extension(argument)) continue;
    const std::filesystem::path joined = argument.is_absolute() ? argument : working_folder / argument;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(joined, error);
    // If absolute fails, the joined path is kept without normalising.
    paths.push_back(error ? joined : absolute.lexically_normal());
  }
  return paths;
}

std::vector<std::uint32_t> waited_process_ids(std::span<const std::string> arguments) {
  std::vector<std::uint32_t> ids;
  auto value = first_option(arguments, kWaitOption);
  if (!value) return ids;
  std::string_view rest = *value;
  for (;;) {
    const auto comma = rest.find(',');
    // For "12,x,,7" the pieces 12, x, empty and 7 give ids 12 and 7; a trailing comma adds an
    // empty piece that is skipped.
    if (auto id = parse_unsigned<std::uint32_t>(rest.substr(0, comma))) ids.push_back(*id);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return ids;
}

std::size_t chosen_document_index(std::span<const std::string> arguments, std::size_t count) {
  if (count == 0) return 0;
  if (auto value = first_option(arguments, kTabOption)) {
    // With count 3, "1" gives 1, while "3", "-1" or no option give 2, the last.
    if (auto index = parse_unsigned<std::uint64_t>(*value); index && *index < count) return *index;
  }
  return count - 1;
}

}  // namespace tarvix::files
