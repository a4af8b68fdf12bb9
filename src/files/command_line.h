// Reading the program's command line: the PDF paths it names, the document to show first and the
// processes to wait for. Also used for the command line a second launch hands over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix::files {

inline constexpr std::string_view kWaitOption = "--tarvix-attendre=";
inline constexpr std::string_view kTabOption = "--tarvix-onglet=";

// The argument without one pair of surrounding double quotes.
std::string unquote_argument(std::string_view argument);

// In argument order, the absolute path of every argument after the first `skip` that names a PDF;
// relative ones are taken against `working_folder`. Nothing is checked on disk.
std::vector<std::filesystem::path> pdf_arguments(std::span<const std::string> arguments, std::size_t skip,
                                                 const std::filesystem::path& working_folder);

// The process ids of the first --tarvix-attendre= option; malformed pieces are skipped.
std::vector<std::uint32_t> waited_process_ids(std::span<const std::string> arguments);

// The index of the document to show among `count`: the first --tarvix-onglet= option when it is a
// valid index, else the last document.
std::size_t chosen_document_index(std::span<const std::string> arguments, std::size_t count);

}  // namespace tarvix::files
