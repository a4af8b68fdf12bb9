/*
 * Serves the two font commands of the annotating page. `installed_fonts` asks the catalog for
 * embeddable families named in the first preferred language, sorts them case-insensitively, drops
 * repeated English names and keeps the result in a process-wide cache, so later calls skip the
 * catalog entirely. `editor_saved_fonts` reads the current document, parses it only when the key's
 * name occurs in its bytes, walks every object reachable from the trailer and gathers each
 * free-text annotation's recorded family. ICU conversions support the lower-casing. Both commands
 * run their heavy work through `run_or`, so any failure becomes an empty list.
 */
#include "fonts/installed_fonts.h"

#include "base/utf8.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <utility>

#include "base/file_io.h"
#include "pdf/document.h"
#include "pdf/text_string.h"

namespace tarvix::fonts {

namespace {

using pdf::ObjectRef;
using pdf::Value;

// The first ICU call only measures, and U_BUFFER_OVERFLOW_ERROR is its normal answer. Only other
// failures give up, with an empty result. Inputs above INT32_MAX / 2 bytes are refused before the
// cast to int32_t.
std::u16string to_utf16(std::string_view utf8) {
  if (utf8.size() > static_cast<std::size_t>(INT32_MAX / 2)) return {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD,
                       nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), length, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()),
                       0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  return out;
}

// Same measure-then-convert pattern as to_utf16; unpaired surrogates become U+FFFD, and failure
// gives an empty string.
std::string to_utf8(std::u16string_view utf16) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8WithSub(nullptr, 0, &length, utf16.data(), static_cast<int32_t>(utf16.size()), 0xFFFD,
                     nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), length, nullptr, utf16.data(), static_cast<int32_t>(utf16.size()),
                     0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  return out;
}

// Only the part before the codeset or modifier counts: "C.UTF-8" and "POSIX@euro" are C locales,
// "ca_ES" is not.
bool is_c_locale(std::string_view name) {
  const std::string_view language = name.substr(0, name.find_first_of(".@"));
  return language == "C" || language == "POSIX";
}

// Every reference inside `value`, nested arrays and dictionaries included.
void collect_references(const Value& value, std::vector<ObjectRef>& out) {
  // An explicit stack instead of recursion keeps deep nesting off the call stack. References come
  // out in stack order, not document order.
  std::vector<const Value*> pending{&value};
  while (!pending.empty()) {
    const Value* v = pending.back();
    pending.pop_back();
    switch (v->kind()) {
      case Value::Kind::Reference: out.push_back(v->as_reference()); break;
      case Value::Kind::Array:
        for (const Value& item : v->items()) pending.push_back(&item);
        break;
      case Value::Kind::Dictionary:
      case Value::Kind::Stream:
        for (const auto& [key, item] : v->entries()) pending.push_back(&item);
        break;
      default: break;
    }
  }
}

// A font file no larger than a document may be; a FIFO must not block the job.
std::optional<std::vector<std::uint8_t>> read_font_file(const std::filesystem::path& path) {
  // Any read error, including a file over kMaxDocumentBytes or one that is not regular, collapses
  // to nullopt.
  auto bytes = read_regular_file(path, pdf::kMaxDocumentBytes);
  if (!bytes.ok()) return std::nullopt;
  return std::move(bytes.value());
}

// Runs `job` on the task's thread; a job that ends abnormally gives `fallback`.
template <typename T, typename Job>
T run_or(Job job, T fallback) {
  // Only the job's result status is consulted; an abnormal end never reaches the caller, which
  // gets `fallback` instead.
  auto result = run_job(std::move(job));
  return result.ok() ? std::move(result).value() : std::move(fallback);
}

}  // namespace

std::string first_preferred_language(std::span<const std::string> language_names) {
  // Only the first name is examined: a C locale first means English, even when a real language
  // follows it.
  if (language_names.empty() || is_c_locale(language_names.front())) return {};
  return language_names.front();
}

std::string unicode_lower(std::string_view utf8) {
  const std::u16string source = to_utf16(utf8);
  // Covers both empty input and a failed conversion; both lower-case to empty text.
  if (source.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  const auto source_length = static_cast<int32_t>(source.size());
  // The root locale: no language-specific rules (Turkish dotless i and the like).
  const int32_t length = u_strToLower(nullptr, 0, source.data(), source_length, "", &status);
  // On failure the text comes back unchanged except that invalid bytes are now U+FFFD.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return to_utf8(source);
  std::u16string lower(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strToLower(lower.data(), length, source.data(), source_length, "", &status);
  if (U_FAILURE(status)) return to_utf8(source);
  return to_utf8(lower);
}

// A byte comparison of UTF-8, not a collation: "Ärial" sorts after every ASCII name.
bool font_entry_less(const FontEntry& a, const FontEntry& b) {
  const std::string la = unicode_lower(a.name);
  const std::string lb = unicode_lower(b.name);
  if (la != lb) return la < lb;
  return a.family < b.family;
}

std::vector<FontEntry> order_font_entries(std::vector<FontEntry> entries) {
  // Lower-casing once per entry rather than once per comparison.
  struct Keyed {
    std::string key;
    FontEntry entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (FontEntry& entry : entries) {
    std::string key = unicode_lower(entry.name);
    keyed.push_back({std::move(key), std::move(entry)});
  }
  // The stable sort keeps catalog order among entries whose key and family are both equal, so the
  // first of them survives the deduplication below.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.entry.family < b.entry.family;
  });
  std::vector<FontEntry> ordered;
  ordered.reserve(keyed.size());
  for (Keyed& k : keyed) {
    // Only neighbours are compared. {"Arial","Arial"} and {"arial","Arial"} share the key "arial"
    // and sit together, so the second is dropped. Entries that share a family but not a
    // lower-cased name both stay.
    if (!ordered.empty() && ordered.back().family == k.entry.family) continue;
    ordered.push_back(std::move(k.entry));
  }
  return ordered;
}

std::vector<FontEntry> list_font_families(const FontCatalog& catalog, std::string_view language) {
  return order_font_entries(catalog.embeddable_families(language));
}

std::optional<std::vector<FontEntry>> InstalledFontCache::get() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<FontEntry> InstalledFontCache::store(std::vector<FontEntry> entries) {
  std::lock_guard lock(mutex_);
  // A list already present is never replaced, so racing computations agree on the first one
  // stored; the caller gets a copy of the kept list.
  if (!entries_) entries_ = std::move(entries);
  return *entries_;
}

InstalledFontCache& process_installed_fonts() {
  // A function-local static: built on first call, and its construction is thread-safe by the
  // language's rules.
  static InstalledFontCache cache;
  return cache;
}

std::string saved_font_id(ObjectRef ref) {
  // Ref 12 generation 0 gives "12R"; generation 3 gives "12R3".
  std::string id = std::to_string(ref.number) + "R";
  if (ref.generation != 0) id += std::to_string(ref.generation);
  return id;
}

std::optional<SavedFont> saved_font_of_object(const Value& object, ObjectRef ref) {
  if (!object.is(Value::Kind::Dictionary)) return std::nullopt;
  const Value* subtype = object.find("Subtype");
  // Annotations of any other subtype are ignored even when they carry the key.
  if (subtype == nullptr || !subtype->is_name("FreeText")) return std::nullopt;
  const Value* font = object.find(kSavedFontKey);
  if (font == nullptr || !font->is(Value::Kind::String)) return std::nullopt;
  return SavedFont{saved_font_id(ref), pdf::decode_text_string(font->text())};
}

std::vector<SavedFont> collect_saved_fonts(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A cheap byte search spares the structural parse for documents that never recorded a font.
  if (text.find("/" + std::string(kSavedFontKey)) == std::string_view::npos) return {};
  auto document = pdf::Document::load(bytes, pdf::LoadScope::StructureOnly);
  if (!document) return {};

  // The object model lists no objects, so they are found by following every reference from the
  // trailer. Objects nothing refers to are no annotation of any page, so the page has no id for
  // them either.
  std::vector<SavedFont> fonts;
  // `seen` stops reference cycles and objects reached by several paths from being visited twice.
  std::set<ObjectRef> seen;
  std::vector<ObjectRef> pending;
  collect_references(document->trailer(), pending);
  const std::uint32_t end = document->next_object_number();
  while (!pending.empty()) {
    const ObjectRef ref = pending.back();
    pending.pop_back();
    // Number 0 and numbers at or past next_object_number name no object of this document, so they
    // are skipped before lookup.
    if (ref.number == 0 || ref.number >= end || !seen.insert(ref).second) continue;
    auto object = document->object(ref);
    if (!object) continue;  // one broken object does not hide the others
    if (auto font = saved_font_of_object(*object, ref)) fonts.push_back(std::move(*font));
    collect_references(*object, pending);
  }
  // Byte order of ids, so "12R" comes before "3R".
  std::sort(fonts.begin(), fonts.end(),
            [](const SavedFont& a, const SavedFont& b) { return a.id < b.id; });
  return fonts;
}

std::vector<SavedFont> collect_saved_fonts_in_file(const std::filesystem::path& path) {
  const auto bytes = read_font_file(path);
  if (!bytes) return {};
  return collect_saved_fonts(*bytes);
}

Json font_entries_json(std::span<const FontEntry> entries) {
  Json array = Json::array();
  for (const FontEntry& e : entries) array.push_back(Json{{"name", e.name}, {"family", e.family}});
  return array;
}

Json saved_fonts_json(std::span<const SavedFont> fonts) {
  Json array = Json::array();
  for (const SavedFont& f : fonts) array.push_back(Json{{"id", f.id}, {"font", f.font}});
  return array;
}

void register_font_commands(CommandRegistry& registry, FontCommandSources sources) {
  // The sources are shared by both handlers and by the jobs they start, all of which outlive this
  // call.
  auto shared = std::make_shared<const FontCommandSources>(std::move(sources));

  registry.set(commands::installed_fonts, [shared](CommandContext& context) {
    InstalledFontCache& cache = *shared->cache;
    // A cached list answers at once, without starting a job.
    if (auto cached = cache.get()) {
      context.reply(font_entries_json(*cached));
      return;
    }
    auto listed = run_or<std::vector<FontEntry>>(
        [shared] {
          std::string language;
          // Either function may be left empty: no language source means English, and no catalog
          // source means an empty list.
          if (shared->preferred_languages) {
            language = first_preferred_language(shared->preferred_languages());
          }
          if (!shared->open_catalog) return std::vector<FontEntry>{};
          auto catalog = shared->open_catalog();
          if (!catalog) return std::vector<FontEntry>{};
          return list_font_families(*catalog, language);
        },
        {});
    // A list that came from a failure is kept too: the next call would fail the same way.
    context.reply(font_entries_json(cache.store(std::move(listed))));
  });

  registry.set(commands::editor_saved_fonts, [shared](CommandContext& context) {
    // A missing path source is handled like a document that is not there.
    auto path = shared->current_document_path ? shared->current_document_path()
                                              : Result<std::filesystem::path, std::string>(
                                                    fail(std::string("no current document")));
    if (!path) {
      // No document answers an empty array rather than an error, as the header's contract
      // requires.
      context.reply(Json::array());
      return;
    }
    auto fonts = run_or<std::vector<SavedFont>>(
        [file = std::move(path).value()] { return collect_saved_fonts_in_file(file); },
        {});
    context.reply(saved_fonts_json(fonts));
  });
}

}  // namespace tarvix::fonts
