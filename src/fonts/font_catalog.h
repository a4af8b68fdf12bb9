// The set of fonts the program may draw with, over one explicit fontconfig configuration.
// Owns family lookup (names in a language, weight and style, metric-compatible aliases) and faces' embedding rights.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarvix::fonts {

// One selectable family: `name` in the user's language, `family` the English name callers store.
struct FontEntry {
  std::string name;
  std::string family;

  bool operator==(const FontEntry&) const = default;
};

// A family name as a font lists it, with the language fontconfig gives it ("en", "fr", "zh-tw").
struct LocalizedName {
  std::string text;
  std::string language;
};

enum class FaceType : std::uint8_t { TrueType, Cff, Type1, Bitmap, Unknown };

struct FaceLocation {
  std::filesystem::path file;
  int index = 0;  // fontconfig's index: face in the low 16 bits, named instance above

  bool operator==(const FaceLocation&) const = default;
};

// The face a lookup settled on and how far it is from what was asked (for simulated styles).
struct FaceChoice {
  FaceLocation location;
  int weight = 400;     // OpenType weight class of the face
  bool italic = false;  // the face itself slants (italic or oblique)
  std::string family;   // the English family of the face
};

struct FaceInfo {
  FaceType type = FaceType::Unknown;
  std::optional<std::uint16_t> fs_type;  // absent when the face has no OS/2 table
  std::uint16_t units_per_em = 0;
};

enum class CatalogError : std::uint8_t { ConfigUnavailable, FolderUnreadable };
enum class FaceError : std::uint8_t { NotRegularFile, Unreadable };

std::string_view describe(CatalogError error);
std::string_view describe(FaceError error);

// Faces our outline writers can use: TrueType and CFF outlines (OpenType collections included).
bool is_outline_face_type(FaceType type);

// Restricted-licence embedding (low nibble 2) and bitmap-only embedding (0x0200) forbid using the
// font's shapes in a document; a face without OS/2 table carries no restriction.
bool embedding_permitted(std::optional<std::uint16_t> fs_type);

// The name for `language` (a locale text such as "fr_FR.UTF-8", "fr-FR" or "fr"): an exact
// language match, else the same primary language, else English, else the first name.
std::optional<std::string> localized_family_name(std::span<const LocalizedName> names,
                                                 std::string_view language);

Result<FaceInfo, FaceError> read_face_info(const FaceLocation& location);

class FallbackFaces;

class FontCatalog {
 public:
  // The machine's own fontconfig configuration and fonts.
  static Result<FontCatalog, CatalogError> from_system();
  // Only the font files found in `folder` (recursively); nothing of the machine's configuration.
  static Result<FontCatalog, CatalogError> from_folder(const std::filesystem::path& folder);

  // English family names in catalog order, each once.
  std::vector<std::string> family_names() const;

  // Families whose regular face has outlines we can draw and whose licence allows embedding, in
  // catalog order, unsorted; `name` in `language` (empty: English).
  std::vector<FontEntry> embeddable_families(std::string_view language) const;

  // The face of `family` closest to `weight` (OpenType 100..900) and the slant asked. A family that
  // is not installed resolves only when it is a known metric alias (Arial, Times New Roman,
  // Courier New, Segoe UI) and fontconfig matches it to one of that alias's compatible families.
  std::optional<FaceChoice> find_face(std::string_view family, int weight, bool italic) const;

  // Faces to try, best first, for characters the chosen family lacks.
  FallbackFaces fallback_faces(std::string_view family, int weight, bool italic) const;

  struct Data;

 private:
  explicit FontCatalog(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
  std::shared_ptr<const Data> data_;
};

class FallbackFaces {
 public:
  FallbackFaces() = default;
  std::optional<FaceChoice> face_for(char32_t code_point) const;

 private:
  friend class FontCatalog;
  std::shared_ptr<const FontCatalog::Data> data_;
  std::vector<std::size_t> order_;
};

}  // namespace tarvix::fonts
