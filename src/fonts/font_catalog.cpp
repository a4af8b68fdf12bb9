/*
 * Builds an in-memory catalogue of font faces from fontconfig, either from the system
 * configuration or from the files under one folder, with alias rules added for four Windows family
 * names. Each face becomes a FaceRecord, indexed by every family name it lists and by its file and
 * face index. find_face ranks a family's faces by format, slant, width and weight, and uses
 * fontconfig only for aliased names. fallback_faces keeps fontconfig's sorted list, restricted to
 * known faces. The Data is shared read-only by catalogue copies and fallback lists.
 */
#include "fonts/font_catalog.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <map>
#include <system_error>
#include <unordered_map>

#include "base/internal_texts.h"

namespace tarvix::fonts {

namespace {

// Windows families that documents and callers name, and the installed families drawn with the same
// advance widths. Fontconfig does the matching; this list only says which results are acceptable.
struct MetricAlias {
  std::string_view family;
  std::vector<std::string_view> compatible;
};

const std::vector<MetricAlias>& metric_aliases() {
  static const std::vector<MetricAlias> aliases = {
      {"Arial", {"Liberation Sans", "Arimo", "Albany AMT"}},
      {"Times New Roman", {"Liberation Serif", "Tinos", "Thorndale AMT"}},
      {"Courier New", {"Liberation Mono", "Cousine", "Cumberland AMT"}},
      // No metric twin exists; the closest neutral sans keeps line lengths near the original.
      {"Segoe UI", {"Liberation Sans", "Arimo", "DejaVu Sans"}},
  };
  return aliases;
}

// Only ASCII letters are folded, so names in other scripts compare byte for byte.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// For Arial this yields <alias binding="same"><family>Arial</family><accept><family>Liberation
// Sans</family>…</accept></alias>.
std::string alias_config_xml() {
  std::string xml = "<?xml version=\"1.0\"?>\n<fontconfig>\n";
  for (const MetricAlias& alias : metric_aliases()) {
    xml += "<alias binding=\"same\"><family>";
    xml += alias.family;
    xml += "</family><accept>";
    for (std::string_view name : alias.compatible) {
      xml += "<family>";
      xml += name;
      xml += "</family>";
    }
    xml += "</accept></alias>\n";
  }
  xml += "</fontconfig>\n";
  return xml;
}

// Case-insensitive, so "arial" finds the Arial entry; any other family gives null, and find_face
// then stops.
const MetricAlias* find_alias(std::string_view family) {
  const std::string key = ascii_lower(family);
  for (const MetricAlias& alias : metric_aliases()) {
    if (ascii_lower(alias.family) == key) return &alias;
  }
  return nullptr;
}

// Example: "fr_CA.UTF-8" becomes "fr-ca" and "de@euro" becomes "de"; the C and POSIX locales
// become empty, which means no preference.
std::string normalized_language(std::string_view language) {
  std::string out;
  for (char c : language) {
    if (c == '.' || c == '@') break;
    if (c == '_') c = '-';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out += c;
  }
  if (out == "c" || out == "posix") out.clear();
  return out;
}

std::string primary_subtag(std::string_view language) {
  return std::string(language.substr(0, language.find('-')));
}

// Any face that is not scalable is Bitmap, whatever its format string; a scalable face with a null
// or unlisted format is Unknown.
FaceType face_type_of(FT_Face face) {
  const std::string_view format = FT_Get_Font_Format(face) ? FT_Get_Font_Format(face) : "";
  if (!FT_IS_SCALABLE(face)) return FaceType::Bitmap;
  if (format == "TrueType") return FaceType::TrueType;
  if (format == "CFF") return FaceType::Cff;
  if (format == "Type 1" || format == "CID Type 1" || format == "Type 42") return FaceType::Type1;
  if (format == "BDF" || format == "PCF" || format == "Windows FNT") return FaceType::Bitmap;
  return FaceType::Unknown;
}

Result<FaceInfo, FaceError> read_face_info_with(FT_Library library, const FaceLocation& location) {
  std::error_code ec;
  // Checked first so that FreeType is not asked to open folders or special files.
  if (!std::filesystem::is_regular_file(location.file, ec)) return fail(FaceError::NotRegularFile);
  FT_Face face = nullptr;
  if (FT_New_Face(library, location.file.c_str(), location.index, &face) != 0) {
    return fail(FaceError::Unreadable);
  }
  FaceInfo info;
  info.type = face_type_of(face);
  info.units_per_em = face->units_per_EM;
  // A face without an OS/2 table leaves fs_type empty, and embedding_permitted treats that as
  // allowed.
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    info.fs_type = os2->fsType;
  }
  FT_Done_Face(face);
  return info;
}

// Owns one FreeType library for a scope; a failed init leaves library null, and callers check for
// that before use.
struct FtLibrary {
  FT_Library library = nullptr;
  FtLibrary() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  ~FtLibrary() {
    if (library) FT_Done_FreeType(library);
  }
  FtLibrary(const FtLibrary&) = delete;
  FtLibrary& operator=(const FtLibrary&) = delete;
};

// Fontconfig may hold these values as integers or as doubles; a double is truncated, so 80.5 gives
// 80.
int pattern_int(FcPattern* pattern, const char* object, int fallback) {
  int i = 0;
  if (FcPatternGetInteger(pattern, object, 0, &i) == FcResultMatch) return i;
  double d = 0;
  if (FcPatternGetDouble(pattern, object, 0, &d) == FcResultMatch) return static_cast<int>(d);
  return fallback;
}

}  // namespace

struct FaceRecord {
  FaceLocation location;
  std::vector<LocalizedName> names;
  std::string family;  // the first English name: the family this face is grouped under
  // Held on the OpenType weight scale that find_face requests use, after add_record converts it
  // from fontconfig's scale.
  int weight = 400;
  int slant = FC_SLANT_ROMAN;
  int width = FC_WIDTH_NORMAL;
  bool outline = true;  // TrueType or CFF outlines, the only faces drawn and embedded
  FcCharSet* charset = nullptr;  // owned by the configuration's pattern
};

// The shared catalogue state. It owns config and destroys it, and the FaceRecord charsets point
// into that config's patterns, so they stay valid as long as this object lives.
struct FontCatalog::Data {
  FcConfig* config = nullptr;
  std::vector<FaceRecord> records;
  std::vector<std::string> families;                                      // catalog order
  // The values are indexes into records. A face appears once under each distinct lower-cased name,
  // so a name shared by two families leads to the faces of both.
  std::unordered_map<std::string, std::vector<std::size_t>> by_family;    // any listed name, lower case
  // Keyed by file path and face index within the file; it also drops duplicate faces.
  std::map<std::pair<std::string, int>, std::size_t> by_location;

  Data() = default;
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;
  ~Data() {
    if (config) FcConfigDestroy(config);
  }

  std::optional<std::size_t> best_face(const std::vector<std::size_t>& candidates, int weight,
                                       bool italic) const;
  FaceChoice choice(std::size_t index) const {
    const FaceRecord& r = records[index];
    return FaceChoice{r.location, r.weight, r.slant != FC_SLANT_ROMAN, r.family};
  }
  FcPattern* request_pattern(std::string_view family, int weight, bool italic) const;
};

namespace {

void add_record(FontCatalog::Data& data, FcPattern* pattern) {
  FcChar8* file = nullptr;
  // A pattern without a file cannot be opened again later, so it is skipped.
  if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch) return;
  FcBool variable = FcFalse;
  // The variable font's own entry duplicates its named instances, which are listed too.
  if (FcPatternGetBool(pattern, FC_VARIABLE, 0, &variable) == FcResultMatch && variable) return;

  FaceRecord record;
  record.location.file = reinterpret_cast<const char*>(file);
  record.location.index = pattern_int(pattern, FC_INDEX, 0);
  // Family names are read until fontconfig has no value at that position; a name without a
  // language tag counts as English.
  for (int i = 0;; ++i) {
    FcChar8* name = nullptr;
    if (FcPatternGetString(pattern, FC_FAMILY, i, &name) != FcResultMatch) break;
    FcChar8* lang = nullptr;
    std::string language = "en";
    if (FcPatternGetString(pattern, FC_FAMILYLANG, i, &lang) == FcResultMatch) {
      language = reinterpret_cast<const char*>(lang);
    }
    record.names.push_back({reinterpret_cast<const char*>(name), language});
  }
  if (record.names.empty()) return;
  // The English name groups the face; with no English name, localized_family_name returns the
  // first name, so value_or is not reached.
  record.family = localized_family_name(record.names, "en").value_or(record.names.front().text);
  record.weight = static_cast<int>(FcWeightToOpenTypeDouble(pattern_int(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR)));
  record.slant = pattern_int(pattern, FC_SLANT, FC_SLANT_ROMAN);
  record.width = pattern_int(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
  if (FcChar8* format = nullptr; FcPatternGetString(pattern, FC_FONTFORMAT, 0, &format) == FcResultMatch) {
    const std::string_view name(reinterpret_cast<const char*>(format));
    record.outline = name == "TrueType" || name == "CFF";
  }
  // Left null when the pattern has no charset; face_for then skips the face.
  FcPatternGetCharSet(pattern, FC_CHARSET, 0, &record.charset);

  const std::size_t index = data.records.size();
  const auto key = std::make_pair(record.location.file.string(), record.location.index);
  // A file and index already recorded are dropped before any index is touched, so the first
  // pattern seen wins.
  if (data.by_location.contains(key)) return;
  data.by_location.emplace(key, index);
  // families keeps first-seen order, the order in which family_names and embeddable_families
  // report.
  if (std::find(data.families.begin(), data.families.end(), record.family) == data.families.end()) {
    data.families.push_back(record.family);
  }
  std::vector<std::string> keys;
  for (const LocalizedName& name : record.names) {
    std::string lower = ascii_lower(name.text);
    // Names that differ only in ASCII case collapse to one key, so a face is not listed twice
    // under that key.
    if (std::find(keys.begin(), keys.end(), lower) == keys.end()) keys.push_back(std::move(lower));
  }
  for (std::string& k : keys) data.by_family[std::move(k)].push_back(index);
  // The record is moved in last; index was taken from the size before this push, so it matches the
  // record's position.
  data.records.push_back(std::move(record));
}

// System fonts come first, then the files from_folder added; for a repeated file and index, the
// first occurrence is kept.
void collect_records(FontCatalog::Data& data) {
  for (FcSetName set : {FcSetSystem, FcSetApplication}) {
    FcFontSet* fonts = FcConfigGetFonts(data.config, set);
    if (!fonts) continue;
    for (int i = 0; i < fonts->nfont; ++i) add_record(data, fonts->fonts[i]);
  }
}

bool load_aliases(FcConfig* config) {
  const std::string xml = alias_config_xml();
  // FcFalse stops fontconfig from printing parse complaints; the return value still reports
  // failure.
  return FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()),
                                        FcFalse) == FcTrue;
}

}  // namespace

std::string_view describe(CatalogError error) {
  switch (error) {
    case CatalogError::ConfigUnavailable: return texts::kFontConfigurationUnavailable;
    case CatalogError::FolderUnreadable: return texts::kFontFolderUnreadable;
  }
  return texts::kFontCatalogError;
}

std::string_view describe(FaceError error) {
  switch (error) {
    case FaceError::NotRegularFile: return texts::kFontPathNotRegular;
    case FaceError::Unreadable: return texts::kFontFileUnreadable;
  }
  return texts::kFontFaceError;
}

bool is_outline_face_type(FaceType type) {
  return type == FaceType::TrueType || type == FaceType::Cff;
}

// Without an OS/2 value, embedding is allowed. Otherwise it is refused when the low four bits
// equal 2 or bit 0x0200 is set, so 0x0008 passes while 0x0002 and 0x0208 fail.
bool embedding_permitted(std::optional<std::uint16_t> fs_type) {
  if (!fs_type) return true;
  return (*fs_type & 0x000F) != 0x0002 && (*fs_type & 0x0200) == 0;
}

std::optional<std::string> localized_family_name(std::span<const LocalizedName> names,
                                                 std::string_view language) {
  // An empty list gives nothing; otherwise a name is always returned, with the first one as the
  // last resort.
  if (names.empty()) return std::nullopt;
  const std::string wanted = normalized_language(language);
  auto find = [&](auto&& accept) -> const LocalizedName* {
    for (const LocalizedName& n : names) {
      if (accept(normalized_language(n.language))) return &n;
    }
    return nullptr;
  };
  const LocalizedName* hit = nullptr;
  // Search order for "fr-ca": exact fr-ca, then plain fr, then any fr-xx, then en or en-us, then
  // any en-xx, then the first name.
  if (!wanted.empty()) {
    hit = find([&](const std::string& lang) { return lang == wanted; });
    const std::string primary = primary_subtag(wanted);
    if (!hit) hit = find([&](const std::string& lang) { return lang == primary; });
    if (!hit) hit = find([&](const std::string& lang) { return primary_subtag(lang) == primary; });
  }
  if (!hit) hit = find([](const std::string& lang) { return lang == "en" || lang == "en-us"; });
  if (!hit) hit = find([](const std::string& lang) { return primary_subtag(lang) == "en"; });
  if (!hit) hit = &names.front();
  return hit->text;
}

Result<FaceInfo, FaceError> read_face_info(const FaceLocation& location) {
  FtLibrary ft;
  if (!ft.library) return fail(FaceError::Unreadable);
  return read_face_info_with(ft.library, location);
}

// A failure here is ignored, unlike in from_folder, so the system fonts still load without the
// extra aliases.
Result<FontCatalog, CatalogError> FontCatalog::from_system() {
  auto data = std::make_unique<Data>();
  data->config = FcInitLoadConfigAndFonts();
  if (!data->config) return fail(CatalogError::ConfigUnavailable);
  // Machines without the usual metric alias rules still map the Windows names.
  load_aliases(data->config);
  collect_records(*data);
  // The unique_ptr hands its Data to a shared_ptr, so copies of the catalogue and its fallback
  // lists share one read-only state.
  return FontCatalog(std::shared_ptr<const Data>(data.release()));
}

Result<FontCatalog, CatalogError> FontCatalog::from_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return fail(CatalogError::FolderUnreadable);
  auto data = std::make_unique<Data>();
  // An empty configuration with no system fonts, holding only the files added below.
  data->config = FcConfigCreate();
  if (!data->config) return fail(CatalogError::ConfigUnavailable);
  if (!load_aliases(data->config)) return fail(CatalogError::ConfigUnavailable);
  // File by file rather than the whole folder: fontconfig would try to write a cache for it.
  std::vector<std::filesystem::path> files;
  std::filesystem::recursive_directory_iterator it(std::filesystem::absolute(folder, ec), ec);
  if (ec) return fail(CatalogError::FolderUnreadable);
  // Any iteration error abandons the whole catalogue instead of skipping the entry.
  for (; it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return fail(CatalogError::FolderUnreadable);
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  // Sorting fixes the order of added files, and with it family order and which duplicate is kept,
  // on every run.
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files) {
    // Files that are no fonts (licences, scripts) are simply not added.
    FcConfigAppFontAddFile(data->config, reinterpret_cast<const FcChar8*>(file.c_str()));
  }
  collect_records(*data);
  return FontCatalog(std::shared_ptr<const Data>(data.release()));
}

std::vector<std::string> FontCatalog::family_names() const { return data_->families; }

std::optional<std::size_t> FontCatalog::Data::best_face(const std::vector<std::size_t>& candidates,
                                                        int weight, bool italic) const {
  // Rank 0 is the requested slant, 1 is oblique, 2 is anything else; for an italic request, italic
  // beats oblique, which beats roman.
  auto slant_rank = [&](int slant) {
    if (italic) return slant == FC_SLANT_ITALIC ? 0 : slant == FC_SLANT_OBLIQUE ? 1 : 2;
    return slant == FC_SLANT_ROMAN ? 0 : slant == FC_SLANT_OBLIQUE ? 1 : 2;
  };
  // For weight 500, faces at 400 and 600 both have distance 200. Since 500 is above 450, the
  // heavier 600 scores 200 and 400 scores 201, so 600 wins; for a request of 400, the lighter side
  // wins instead.
  auto weight_rank = [&](int w) {
    // Equal distances go towards the nearer end of the scale the request leans to.
    const int distance = std::abs(w - weight) * 2;
    const bool heavier = w > weight;
    return distance + ((weight > 450) == heavier ? 0 : 1);
  };
  std::optional<std::size_t> best;
  std::tuple<int, int, int, int> best_key;
  for (std::size_t i : candidates) {
    const FaceRecord& r = records[i];
    // A family installed in two formats (Type 1 and OpenType, as the URW fonts are) is its
    // outline faces first: the others can be neither drawn nor embedded.
    const std::tuple<int, int, int, int> key{r.outline ? 0 : 1, slant_rank(r.slant),
                                             std::abs(r.width - FC_WIDTH_NORMAL), weight_rank(r.weight)};
    // Tuples compare left to right: outline first, then slant, then distance from normal width,
    // then weight; on a full tie the earlier candidate stays.
    if (!best || key < best_key) {
      best = i;
      best_key = key;
    }
  }
  return best;
}

// Returns a query pattern that the caller must destroy. The substitution steps apply the
// configuration's rules, the loaded aliases included, and fill in defaults so that matching can
// work.
FcPattern* FontCatalog::Data::request_pattern(std::string_view family, int weight, bool italic) const {
  FcPattern* pattern = FcPatternCreate();
  const std::string name(family);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddDouble(pattern, FC_WEIGHT, FcWeightFromOpenTypeDouble(weight));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  return pattern;
}

std::optional<FaceChoice> FontCatalog::find_face(std::string_view family, int weight,
                                                 bool italic) const {
  // Out-of-range weights are clamped, so 0 is treated as 1 and 1200 as 1000.
  weight = std::clamp(weight, 1, 1000);
  // Any name the catalogue lists, in any letter case, is tried first, without asking fontconfig.
  if (auto it = data_->by_family.find(ascii_lower(family)); it != data_->by_family.end()) {
    if (auto best = data_->best_face(it->second, weight, italic)) return data_->choice(*best);
  }
  const MetricAlias* alias = find_alias(family);
  // Only the aliased Windows families reach fontconfig; other unknown names give nothing rather
  // than some substitute.
  if (!alias) return std::nullopt;
  FcPattern* pattern = data_->request_pattern(family, weight, italic);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(data_->config, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;
  std::optional<std::string> matched;
  FcChar8* name = nullptr;
  // The first match family that is one of the alias's compatible names decides; a match on any
  // other family is refused.
  for (int i = 0; !matched && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    const std::string lower = ascii_lower(reinterpret_cast<const char*>(name));
    for (std::string_view compatible : alias->compatible) {
      if (ascii_lower(compatible) == lower) matched = std::string(compatible);
    }
  }
  FcPatternDestroy(match);
  if (!matched) return std::nullopt;
  // The compatible name is looked up in the catalogue again, so best_face picks the final face,
  // not fontconfig.
  auto it = data_->by_family.find(ascii_lower(*matched));
  if (it == data_->by_family.end()) return std::nullopt;
  if (auto best = data_->best_face(it->second, weight, italic)) return data_->choice(*best);
  return std::nullopt;
}

std::vector<FontEntry> FontCatalog::embeddable_families(std::string_view language) const {
  std::vector<FontEntry> entries;
  FtLibrary ft;
  if (!ft.library) return entries;
  // One entry per catalogue family, in first-seen order, judged by its best face for weight 400
  // upright.
  for (const std::string& family : data_->families) {
    auto it = data_->by_family.find(ascii_lower(family));
    if (it == data_->by_family.end()) continue;
    // Only the faces grouped under this family: another family's alternate name must not
    // lend its faces (DejaVu Sans Light lists "DejaVu Sans" too).
    std::vector<std::size_t> own;
    for (std::size_t i : it->second) {
      if (data_->records[i].family == family) own.push_back(i);
    }
    const auto best = data_->best_face(own, 400, false);
    if (!best) continue;
    const FaceRecord& record = data_->records[*best];
    // FreeType reads the format and OS/2 flags from the file itself; a face that cannot be opened,
    // is not TrueType or CFF, or forbids embedding drops its whole family.
    auto info = read_face_info_with(ft.library, record.location);
    if (!info || !is_outline_face_type(info->type) || !embedding_permitted(info->fs_type)) continue;
    FontEntry entry;
    // family is the English name and name is its form in the requested language; an empty English
    // name drops the entry.
    entry.family = localized_family_name(record.names, "en").value_or("");
    entry.name = localized_family_name(record.names, language).value_or(entry.family);
    if (entry.family.empty()) continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

FallbackFaces FontCatalog::fallback_faces(std::string_view family, int weight, bool italic) const {
  FallbackFaces fallback;
  // The list holds Data through the shared pointer, so it stays usable after the catalogue that
  // made it is gone.
  fallback.data_ = data_;
  FcPattern* pattern = data_->request_pattern(family, std::clamp(weight, 1, 1000), italic);
  FcResult result = FcResultNoMatch;
  // FcFalse asks for the full sorted list, without trimming fonts that add no new characters.
  FcFontSet* sorted = FcFontSort(data_->config, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  if (!sorted) return fallback;
  for (int i = 0; i < sorted->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    const int index = pattern_int(sorted->fonts[i], FC_INDEX, 0);
    auto it = data_->by_location.find(std::make_pair(std::string(reinterpret_cast<const char*>(file)), index));
    // Fonts that fontconfig lists but the catalogue skipped, such as variable-font base entries,
    // are left out.
    if (it != data_->by_location.end()) fallback.order_.push_back(it->second);
  }
  FcFontSetDestroy(sorted);
  return fallback;
}

std::optional<FaceChoice> FallbackFaces::face_for(char32_t code_point) const {
  if (!data_) return std::nullopt;
  for (std::size_t i : order_) {
    const FaceRecord& r = data_->records[i];
    // Faces are tried in fontconfig's order; the first whose charset holds the code point and that
    // passes the checks below wins.
    if (!r.charset || !FcCharSetHasChar(r.charset, code_point)) continue;
    // Drawn outlines end up in the document: a licence that forbids embedding forbids this too.
    auto info = read_face_info(r.location);
    if (info && is_outline_face_type(info->type) && embedding_permitted(info->fs_type)) {
      return data_->choice(i);
    }
  }
  return std::nullopt;
}

}  // namespace tarvix::fonts
