/*
 * Reads and writes the reading-memory JSON: a list of entries, each with a path, a page, an
 * optional bookmark and an optional zoom. The list sits under a "documents" key or as the only
 * element of a root array, and each entry is an object or a 2 to 4 element array.
 * `CheckingBuilder` is a SAX handler that builds the tree while recording the JSON pointer of
 * every repeated key and refusing deep nesting. `read_entry` checks those records before
 * `read_fields` validates types. `parse_reading_memory` keeps the first entry per normalised path
 * up to a cap, and `reading_memory_text` writes the object form back.
 */
#include "reading/entry.h"

#include "base/internal_texts.h"
#include "base/utf8.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <unordered_set>
#include <utility>

#include "files/file_path.h"
#include "base/json.h"

namespace tarvix::reading {
namespace {

// Far deeper than either record form needs; keeps a hostile file from costing stack or time.
constexpr std::size_t kMaxDepth = 32;

// JSON Pointer escaping, one character at a time: "a/b~" becomes "a~1b~0".
std::string pointer_token(std::string_view key) {
  std::string token;
  for (char c : key) {
    if (c == '~') token += "~0";
    else if (c == '/') token += "~1";
    else token += c;
  }
  return token;
}

// Builds the document like the library's own reader, but also notes every object that names a
// key twice (the library silently keeps the last one) and refuses deep nesting.
class CheckingBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // Returning false from any handler stops `sax_parse`.
  bool null() { return put(Json(nullptr)) != nullptr; }
  bool boolean(bool value) { return put(Json(value)) != nullptr; }
  bool number_integer(number_integer_t value) { return put(Json(value)) != nullptr; }
  bool number_unsigned(number_unsigned_t value) { return put(Json(value)) != nullptr; }
  bool number_float(number_float_t value, const string_t&) { return put(Json(value)) != nullptr; }
  bool string(string_t& value) { return put(Json(std::move(value))) != nullptr; }
  // Binary values are refused, which ends the parse.
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  // A key already seen in the same object is recorded with the object's pointer. `put` later
  // assigns through operator[], so the last value wins, as in the library's own reader.
  bool key(string_t& name) {
    Frame& frame = frames_.back();
    if (!frame.keys.insert(name).second) repeated_.emplace(frame.pointer, name);
    frame.pending_key = std::move(name);
    return true;
  }
  // The library's own words are English: the byte where reading stopped says the same.
  bool parse_error(std::size_t byte, const std::string&, const Json::exception&) {
    error_ = texts::json_syntax_text(byte);
    return false;
  }

  Json& root() { return root_; }
  const std::string& error() const { return error_; }
  bool repeated(const std::string& pointer, const std::string& key) const {
    return repeated_.count({pointer, key}) != 0;
  }

 private:
  // `value` points into the tree under construction. Only the innermost open container is ever
  // modified, so the pointers held by outer frames stay valid.
  struct Frame {
    Json* value;
    std::string pointer;
    std::size_t next_index = 0;
    std::string pending_key;
    std::unordered_set<std::string> keys;
  };

  // Places a finished value in its container; returns where it now lives.
  Json* put(Json value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = frames_.back();
    if (frame.value->is_object()) return &((*frame.value)[frame.pending_key] = std::move(value));
    frame.value->push_back(std::move(value));
    ++frame.next_index;
    return &frame.value->back();
  }

  bool open(Json container) {
    // At most 32 containers may be open at once; the 33rd is refused with its own message.
    if (frames_.size() >= kMaxDepth) {
      error_ = std::string(texts::kJsonNestedTooDeeply);
      return false;
    }
    // The pointer is built before `put` advances the parent's index, so the second element of
    // /documents gets "/documents/1". The root container's pointer is empty.
    std::string pointer;
    if (!frames_.empty()) {
      const Frame& parent = frames_.back();
      pointer = parent.pointer + "/" +
                (parent.value->is_object() ? pointer_token(parent.pending_key) : std::to_string(parent.next_index));
    }
    Json* slot = put(std::move(container));
    // The frame is pushed after `put`, so `slot` is where the container now lives in its parent.
    frames_.push_back(Frame{slot, std::move(pointer), 0, {}, {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Frame> frames_;
  std::set<std::pair<std::string, std::string>> repeated_;
  std::string error_;
};

Failure<ParseFailure> bad_entry(std::size_t index, std::string_view what) {
  return fail(ParseFailure{ParseError::BadEntry, texts::entry_text(index, what)});
}

// Accepts unsigned integers up to 4294967295. A signed integer is accepted only when it is zero,
// which is how "-0" arrives. Floats such as 3.0 are refused.
std::optional<std::uint32_t> as_unsigned32(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(number);
  } else if (value.is_number_integer() && value.get<std::int64_t>() == 0) {
    return 0;  // "-0"
  }
  return std::nullopt;
}

// Fields as they come, from either form; null stands for an absent optional field.
struct RawFields {
  const Json* path = nullptr;
  const Json* page = nullptr;
  const Json* bookmark = nullptr;
  const Json* zoom = nullptr;
};

// Missing fields are checked before types, so an entry missing both reports the missing path
// first.
Result<Entry, ParseFailure> read_fields(std::size_t index, const RawFields& raw) {
  if (raw.path == nullptr) return bad_entry(index, texts::field_missing_text("path"));
  if (raw.page == nullptr) return bad_entry(index, texts::field_missing_text("page"));
  if (!raw.path->is_string()) return bad_entry(index, texts::field_not_text("path", texts::kNotAString));
  Entry entry;
  entry.path = raw.path->get<std::string>();
  const auto page = as_unsigned32(*raw.page);
  if (!page) return bad_entry(index, texts::field_not_text("page", texts::kNotUnsigned32));
  entry.page = *page;
  // An explicit null bookmark is read the same as an absent one.
  if (raw.bookmark != nullptr && !raw.bookmark->is_null()) {
    const auto bookmark = as_unsigned32(*raw.bookmark);
    if (!bookmark) return bad_entry(index, texts::field_not_text("bookmark", texts::kNotUnsigned32));
    entry.bookmark = *bookmark;
  }
  if (raw.zoom != nullptr && !raw.zoom->is_null()) {
    if (!raw.zoom->is_number()) return bad_entry(index, texts::field_not_text("zoom", texts::kNotANumber));
    const double zoom = raw.zoom->get<double>();
    // A zoom the viewer could never have reported (an overflowing literal, zero or less)
    // would only end up in the document's URL; treat it as the viewer's default.
    if (std::isfinite(zoom) && zoom > 0) entry.zoom = zoom;
  }
  return entry;
}

Result<Entry, ParseFailure> read_entry(const CheckingBuilder& builder, const std::string& pointer, std::size_t index,
                                       const Json& value) {
  RawFields raw;
  if (value.is_object()) {
    // Only these four keys are checked for repeats; other keys are neither checked nor read.
    for (const char* name : {"path", "page", "bookmark", "zoom"}) {
      if (builder.repeated(pointer, name)) return bad_entry(index, texts::field_repeated_text(name));
    }
    auto field = [&](const char* name) -> const Json* {
      auto it = value.find(name);
      return it == value.end() ? nullptr : &*it;
    };
    raw = RawFields{field("path"), field("page"), field("bookmark"), field("zoom")};
  } else if (value.is_array()) {
    // Positions are path, page, bookmark, zoom: ["a.pdf", 3] passes and ["a.pdf"] is refused.
    if (value.size() < 2 || value.size() > 4) return bad_entry(index, std::string(texts::kEntryValueCount));
    raw.path = &value[0];
    raw.page = &value[1];
    if (value.size() > 2) raw.bookmark = &value[2];
    if (value.size() > 3) raw.zoom = &value[3];
  } else {
    return bad_entry(index, std::string(texts::kEntryNotObjectOrArray));
  }
  return read_fields(index, raw);
}

// The same form every other comparison of document paths uses.
std::string normal_form(std::string_view text) { return files::comparable_path(std::string(text)).native(); }

}  // namespace

Result<std::vector<Entry>, ParseFailure> parse_reading_memory(std::string_view text) {
  // Size is checked before parsing, so an oversized file is never built.
  if (text.size() > kMaxFileBytes) return fail(ParseFailure{ParseError::NotJson, std::string(texts::kFileTooLarge)});
  CheckingBuilder builder;
  // The error text comes from `parse_error` or from the depth check in `open`.
  if (!Json::sax_parse(text, &builder)) return fail(ParseFailure{ParseError::NotJson, builder.error()});
  const Json& root = builder.root();

  const Json* list = nullptr;
  std::string list_pointer;
  // A root object must hold "documents" exactly once, and its other keys are ignored. A root array
  // must hold exactly one element, which is the list at pointer "/0".
  if (root.is_object()) {
    if (builder.repeated("", "documents")) return fail(ParseFailure{ParseError::WrongShape, std::string(texts::kDocumentsKeyRepeated)});
    auto it = root.find("documents");
    if (it == root.end()) return fail(ParseFailure{ParseError::WrongShape, std::string(texts::kDocumentsKeyMissing)});
    list = &*it;
    list_pointer = "/documents";
  } else if (root.is_array() && root.size() == 1) {
    list = &root[0];
    list_pointer = "/0";
  } else {
    return fail(ParseFailure{ParseError::WrongShape, std::string(texts::kMemoryWrongShape)});
  }
  if (!list->is_array()) return fail(ParseFailure{ParseError::WrongShape, std::string(texts::kEntriesNotAnArray)});

  std::vector<Entry> entries;
  std::set<std::string> seen;
  // Any bad entry fails the whole file, including entries past the cap that are not kept.
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto entry = read_entry(builder, list_pointer + "/" + std::to_string(i), i, (*list)[i]);
    if (!entry.ok()) return fail(std::move(entry.error()));
    // Every lookup stops at the first match, so a later duplicate could only come back to life
    // once the first is dropped; it is older data and is not kept.
    if (entries.size() < kMaxEntries && seen.insert(normal_form(entry->path)).second) {
      entries.push_back(std::move(entry.value()));
    }
  }
  return entries;
}

// A path that is not valid UTF-8 cannot become a JSON string, so it is left out and handed back
// through `skipped` when given. ordered_json keeps the keys in the order path, page, bookmark,
// zoom. Absent values are written as null, which parsing reads back as absent.
std::string reading_memory_text(const std::vector<Entry>& entries, std::vector<std::string>* skipped) {
  nlohmann::ordered_json documents = nlohmann::ordered_json::array();
  for (const Entry& entry : entries) {
    if (!is_valid_utf8(entry.path)) {
      if (skipped != nullptr) skipped->push_back(entry.path);
      continue;
    }
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["path"] = entry.path;
    item["page"] = entry.page;
    item["bookmark"] = entry.bookmark ? nlohmann::ordered_json(*entry.bookmark) : nlohmann::ordered_json(nullptr);
    // JSON has no NaN or infinity, so a non-finite zoom is written as null.
    const bool finite = entry.zoom && std::isfinite(*entry.zoom);
    item["zoom"] = finite ? nlohmann::ordered_json(*entry.zoom) : nlohmann::ordered_json(nullptr);
    documents.push_back(std::move(item));
  }
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  root["documents"] = std::move(documents);
  return root.dump(2);
}

// std::to_chars gives the shortest text that reads back as the same double. ".0" is appended only
// when there is no '.', no exponent and no 'n': 2 gives "2.0", while "1e+300", "inf" and "nan"
// stay unchanged.
std::string zoom_text(double value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, error == std::errc() ? end : buffer);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// Writes 3 as "Some(3)" and an absent value as "None".
std::string optional_text(const std::optional<std::uint32_t>& value) {
  return value ? "Some(" + std::to_string(*value) + ")" : "None";
}

std::string optional_text(const std::optional<double>& value) {
  return value ? "Some(" + zoom_text(*value) + ")" : "None";
}

}  // namespace tarvix::reading
