// The two font lists of the annotating page: the installed families a free text may use, and the
// family each free text of a saved document was drawn in. Owns both commands and their jobs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/font_catalog.h"
#include "app/commands.h"
#include "base/json.h"
#include "base/result.h"
#include "pdf/value.h"

namespace tarvix {

// Its commands.
namespace commands {

inline constexpr Command<NoArgs> installed_fonts{"installed_fonts", Runs::Task, false, read_no_args};
inline constexpr Command<NoArgs> editor_saved_fonts{"editor_saved_fonts", Runs::Task, false, read_no_args};

}  // namespace commands

}  // namespace tarvix

namespace tarvix::fonts {

// The key under which a saved free-text annotation records the family it was drawn in.
inline constexpr std::string_view kSavedFontKey = "TarvixPolice";

// One annotation's recorded family; `id` is how the annotating page names the annotation
// ("12R", or "12R3" for generation 3).
struct SavedFont {
  std::string id;
  std::string font;

  bool operator==(const SavedFont&) const = default;
};

// The first of the user's preferred interface languages, given as the desktop lists them
// ("fr_FR.UTF-8", "fr_FR", "fr", "C"); empty when there is none or it is the C/POSIX locale.
std::string first_preferred_language(std::span<const std::string> language_names);

// Full Unicode lower-casing of UTF-8 text (invalid bytes become U+FFFD).
std::string unicode_lower(std::string_view utf8);

// By lower-cased display name as UTF-8 bytes, then by English name as bytes.
bool font_entry_less(const FontEntry& a, const FontEntry& b);

// Stable sort by font_entry_less, then drop each entry whose English name equals its
// neighbour's before it.
std::vector<FontEntry> order_font_entries(std::vector<FontEntry> entries);

// Every embeddable family of the catalog, named in `language`, in list order.
std::vector<FontEntry> list_font_families(const FontCatalog& catalog, std::string_view language);

// The installed-font list, computed once and kept: fonts installed while the program runs appear
// after a restart. When two computations race, the first one stored wins.
class InstalledFontCache {
 public:
  std::optional<std::vector<FontEntry>> get() const;
  // Stores `entries` unless a list is already there; returns the list that is kept.
  std::vector<FontEntry> store(std::vector<FontEntry> entries);

 private:
  mutable std::mutex mutex_;
  std::optional<std::vector<FontEntry>> entries_;
};

// The cache of this process.
InstalledFontCache& process_installed_fonts();

// "<number>R", followed by the generation when it is not 0.
std::string saved_font_id(pdf::ObjectRef ref);

// A free-text annotation dictionary (not a stream) whose kSavedFontKey entry is a string.
std::optional<SavedFont> saved_font_of_object(const pdf::Value& object, pdf::ObjectRef ref);

// The recorded families of a document's free texts, sorted by id as bytes. Bytes without
// "/TarvixPolice" are not parsed at all; anything unreadable gives an empty list.
std::vector<SavedFont> collect_saved_fonts(std::span<const std::uint8_t> bytes);

// The same for a file; a missing, unreadable or non-regular file gives an empty list.
std::vector<SavedFont> collect_saved_fonts_in_file(const std::filesystem::path& path);

Json font_entries_json(std::span<const FontEntry> entries);
Json saved_fonts_json(std::span<const SavedFont> fonts);

// What the font commands read from the rest of the program.
struct FontCommandSources {
  // The fonts the user has installed (FontCatalog::from_system in the program).
  std::function<Result<FontCatalog, CatalogError>()> open_catalog;
  // The desktop's preferred interface languages, most preferred first.
  std::function<std::vector<std::string>()> preferred_languages;
  // The path of the document the editing page shows, or the text saying there is none. The
  // copies module owns this lookup; until it is wired in, the caller passes it here.
  std::function<Result<std::filesystem::path, std::string>()> current_document_path;
  // Where the installed-font list is kept; process_installed_fonts() in the program.
  InstalledFontCache* cache = &process_installed_fonts();
};

// `installed_fonts` and `editor_saved_fonts`: tasks that do their font and PDF work on their
// own thread. Neither fails: any failure answers an empty array.
void register_font_commands(CommandRegistry& registry, FontCommandSources sources);

}  // namespace tarvix::fonts
