#include "pdf/byte_scans.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <string>
#include <utility>

#include "base/internal_texts.h"
#include "pdf/lexical.h"

namespace tarvix::pdf {
namespace {

constexpr std::size_t kHeaderWindow = 1024;
constexpr std::string_view kStartXref = "startxref";

PdfError error(PdfErrorKind kind, std::string_view detail) { return PdfError{kind, std::string(detail)}; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips a few blanks some writers leave between the stated offset and the keyword.
std::size_t skip_blanks(std::string_view text, std::size_t at) {
  for (int i = 0; i < 4 && at < text.size() && is_white_space(text[at]); ++i) ++at;
  return at;
}

bool digits_at(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && at - start < 10 && is_digit(text[at])) ++at;
  return at > start;
}

// "xref" → table; "n g obj" → a cross-reference stream object.
std::optional<CrossReferenceForm> section_at(std::string_view text, std::size_t at) {
  at = skip_blanks(text, at);
  if (at >= text.size()) return std::nullopt;
  if (text.substr(at, 4) == "xref") return CrossReferenceForm::Table;
  if (!digits_at(text, at)) return std::nullopt;
  if (at >= text.size() || !is_white_space(text[at])) return std::nullopt;
  while (at < text.size() && is_white_space(text[at])) ++at;
  if (!digits_at(text, at)) return std::nullopt;
  while (at < text.size() && is_white_space(text[at])) ++at;
  if (text.substr(at, 3) == "obj") return CrossReferenceForm::Stream;
  return std::nullopt;
}

struct PackedObject {
  std::size_t number = 0;
  std::size_t offset = 0;  // from /First
};

// The objects packed in one object stream, as its header lists them.
std::vector<PackedObject> packed_objects(std::string_view header, std::size_t count) {
  std::vector<PackedObject> offsets;
  const char* at = header.data();
  const char* end = header.data() + header.size();
  auto read_number = [&](std::size_t& value) {
    while (at < end && is_white_space(*at)) ++at;
    const auto [next, code] = std::from_chars(at, end, value);
    if (code != std::errc()) return false;
    at = next;
    return true;
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t number = 0;
    std::size_t offset = 0;
    if (!read_number(number) || !read_number(offset)) break;
    offsets.push_back({number, offset});
  }
  return offsets;
}

PdfError budget_spent() { return error(PdfErrorKind::TooLarge, texts::kObjectsTooLarge); }

// Past blanks and comments, as the library's tokenizer skips them before a token.
std::size_t skip_blanks_and_comments(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    if (is_white_space(text[at])) {
      ++at;
    } else if (text[at] == '%') {
      while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
    } else {
      break;
    }
  }
  return at;
}

// The keyword `word` at `at`, ended by a blank, a delimiter or the end of the text.
bool keyword_at(std::string_view text, std::size_t at, std::string_view word) {
  if (text.substr(at, word.size()) != word) return false;
  const std::size_t end = at + word.size();
  if (end >= text.size()) return true;
  const char next = text[end];
  return !is_regular(next);
}

// Whether a stored object's stream data ends where its /Length says: the library reads "stream",
// one line end, /Length bytes, then "endstream" and "endobj", and repairs the object otherwise.
bool stream_lands_on_end(std::string_view file, std::size_t object_at, const StoredObject& object,
                         const LengthLookup& length_of) {
  std::size_t data = object_at + object.after_keyword;
  if (data < file.size() && file[data] == '\n') {
    ++data;
  } else if (data + 1 < file.size() && file[data] == '\r' && file[data + 1] == '\n') {
    data += 2;
  } else {
    return false;
  }
  std::uint64_t length = 0;
  if (object.length) {
    length = *object.length;
  } else if (object.length_reference) {
    const auto [number, generation] = *object.length_reference;
    if (number > static_cast<std::uint64_t>(kMaxObjectNumber) || generation > 65535) return false;
    const std::optional<std::uint64_t> value = length_of(static_cast<int>(number), static_cast<int>(generation));
    if (!value) return false;
    length = *value;
  } else {
    return false;
  }
  if (length > file.size() - data) return false;
  std::size_t at = skip_blanks_and_comments(file, data + static_cast<std::size_t>(length));
  if (!keyword_at(file, at, "endstream")) return false;
  at = skip_blanks_and_comments(file, at + 9);
  return keyword_at(file, at, "endobj");
}

// A reference "N G R" written alone, as a dictionary entry's value is cut.
std::optional<ObjectRef> reference_text(std::string_view text) {
  std::uint64_t values[2] = {0, 0};
  std::size_t at = 0;
  for (std::uint64_t& value : values) {
    const std::size_t start = at;
    while (at < text.size() && at - start < 10 && is_digit(text[at])) {
      value = value * 10 + static_cast<std::uint64_t>(text[at++] - '0');
    }
    if (at == start || at >= text.size() || !is_white_space(text[at])) return std::nullopt;
    while (at < text.size() && is_white_space(text[at])) ++at;
  }
  if (text.substr(at) != "R" || values[0] == 0 || values[0] > static_cast<std::uint64_t>(kMaxObjectNumber) ||
      values[1] > 65535) {
    return std::nullopt;
  }
  return ObjectRef{static_cast<std::uint32_t>(values[0]), static_cast<std::uint16_t>(values[1])};
}

// The references of an array written as "[N G R N G R ...]"; nothing for any other array.
std::optional<std::vector<ObjectRef>> reference_array_text(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  std::vector<ObjectRef> refs;
  std::size_t at = 1;
  const std::size_t end = text.size() - 1;
  for (;;) {
    while (at < end && is_white_space(text[at])) ++at;
    if (at == end) return refs;
    // Two numbers and R, each ended by a blank or the closing bracket.
    std::size_t stop = at;
    for (int word = 0; word < 3; ++word) {
      while (stop < end && is_white_space(text[stop])) ++stop;
      while (stop < end && !is_white_space(text[stop])) ++stop;
    }
    const auto ref = reference_text(text.substr(at, stop - at));
    if (!ref) return std::nullopt;
    refs.push_back(*ref);
    at = stop;
  }
}

// The table's entry for (number, generation), if it has one.
const CrossReferenceEntry* entry_of(const CrossReferenceTable& table, int number, int generation) {
  const auto found = std::lower_bound(table.begin(), table.end(), std::pair{number, generation},
                                      [](const CrossReferenceEntry& entry, const std::pair<int, int>& key) {
                                        return std::pair{entry.number, entry.generation} < key;
                                      });
  if (found == table.end() || found->number != number || found->generation != generation) return nullptr;
  return &*found;
}

// One node of the page tree read where its entry points, as the plain walk through the library
// reads it: its /Type, /Kids as references, and whether it has /Kids or /Parent at all.
struct TreeNode {
  std::string_view type;
  std::optional<std::vector<ObjectRef>> kids;
  bool has_kids = false;
  bool has_parent = false;
  std::optional<ObjectRef> pages;  // a catalogue's /Pages
};

// Nothing when the node is not a dictionary stored on its own whose entries read simply: a name
// for /Type, references for /Kids and /Pages. The library decides such nodes.
std::optional<TreeNode> tree_node(const CrossReferenceTable& table, std::string_view file,
                                  std::size_t header_offset, ObjectRef ref, std::vector<StoredEntry>& entries) {
  const CrossReferenceEntry* found = entry_of(table, static_cast<int>(ref.number), ref.generation);
  if (found == nullptr || found->kind != CrossReferenceEntry::Kind::Stored) return std::nullopt;
  const std::int64_t offset = found->offset;
  if (offset <= 0 || static_cast<std::uint64_t>(offset) >= file.size() - header_offset) return std::nullopt;
  entries.clear();
  const StoredObject object = read_stored_object(file.substr(header_offset + static_cast<std::size_t>(offset)), &entries);
  if (!object.framed || !object.ended || object.number != ref.number || object.generation != ref.generation) {
    return std::nullopt;
  }
  TreeNode node;
  std::set<std::string_view> keys;
  for (const StoredEntry& entry : entries) {
    // A key given twice, or a name with escapes, is the library's to read.
    if (entry.key.size() < 2 || entry.key.find('#') != std::string_view::npos || !keys.insert(entry.key).second) {
      return std::nullopt;
    }
    if (entry.value == "null") return std::nullopt;
    if (entry.key == "/Type") {
      if (entry.value.size() < 2 || entry.value.front() != '/' || entry.value.find('#') != std::string_view::npos) {
        return std::nullopt;
      }
      node.type = entry.value;
    } else if (entry.key == "/Kids") {
      node.has_kids = true;
      node.kids = reference_array_text(entry.value);
      if (!node.kids) return std::nullopt;
    } else if (entry.key == "/Parent") {
      node.has_parent = true;
    } else if (entry.key == "/Pages") {
      node.pages = reference_text(entry.value);
      if (!node.pages) return std::nullopt;
    }
  }
  return node;
}

}  // namespace

std::ptrdiff_t find_pdf_header(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kHeader = "%PDF-";
  std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                        std::min(bytes.size(), kHeaderWindow + kHeader.size() - 1));
  std::size_t at = text.find(kHeader);
  return at == std::string_view::npos ? -1 : static_cast<std::ptrdiff_t>(at);
}

Result<CrossReferenceTail, PdfError> find_cross_reference_tail(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::ptrdiff_t header = find_pdf_header(bytes);
  if (header < 0) return fail(error(PdfErrorKind::NotPdf, texts::kNoPdfHeader));
  const std::size_t keyword = text.rfind(kStartXref);
  if (keyword == std::string_view::npos) return fail(error(PdfErrorKind::Damaged, texts::kNoStartxref));
  std::size_t at = keyword + kStartXref.size();
  while (at < text.size() && is_white_space(text[at])) ++at;
  std::uint64_t startxref = 0;
  std::size_t digits = 0;
  for (; at < text.size() && is_digit(text[at]) && digits < 19; ++at, ++digits) {
    startxref = startxref * 10 + static_cast<std::uint64_t>(text[at] - '0');
  }
  if (digits == 0) return fail(error(PdfErrorKind::Damaged, texts::kStartxrefWithoutOffset));

  // With bytes before the header, offsets may count from the header (what readers expect)
  // or from the file's start; a revision keeps whichever convention the file already uses.
  std::vector<std::size_t> bases;
  if (header > 0) bases.push_back(static_cast<std::size_t>(header));
  bases.push_back(0);
  for (std::size_t base : bases) {
    if (startxref >= text.size() - base) continue;
    if (auto form = section_at(text, base + static_cast<std::size_t>(startxref))) {
      return CrossReferenceTail{*form, startxref, base};
    }
  }
  return fail(error(PdfErrorKind::Damaged, texts::kStartxrefMissesSection));
}

PdfError too_many_items(int number) {
  return error(PdfErrorKind::TooLarge,
               texts::object_too_many_items_text(static_cast<std::uint64_t>(number), kMaxObjectItems));
}

Result<Done, PdfError> count_stored_objects(const CrossReferenceTable& table, std::string_view file,
                                            std::size_t header_offset, CountBudget& budget) {
  // Offset in the bytes and object number, in the table's order.
  std::vector<std::pair<std::size_t, int>> stored;
  for (const CrossReferenceEntry& entry : table) {
    if (entry.kind != CrossReferenceEntry::Kind::Stored) continue;
    if (entry.offset >= 0 && static_cast<std::uint64_t>(entry.offset) < file.size() - header_offset) {
      stored.emplace_back(header_offset + static_cast<std::size_t>(entry.offset), entry.number);
    }
  }
  std::stable_sort(stored.begin(), stored.end(),
                   [](const auto& left, const auto& right) { return left.first < right.first; });
  stored.erase(std::unique(stored.begin(), stored.end(),
                           [](const auto& left, const auto& right) { return left.first == right.first; }),
               stored.end());
  for (const auto& [offset, number] : stored) {
    const ItemCount count = count_object_items(file.substr(offset));
    if (count.over) return fail(too_many_items(number));
    if (!budget.spend(count)) return fail(budget_spent());
  }
  return Done{};
}

Result<Done, PdfError> count_packed_objects(std::string_view data, std::size_t first, std::uint64_t count,
                                            CountBudget& budget, std::set<std::size_t>* listed) {
  if (first > data.size()) return Done{};
  const std::string_view objects = data.substr(first);
  const auto count_limit = std::min<std::uint64_t>(count, budget.items + 1);
  // The library reads each entry of the header, so an offset listed twice costs twice.
  std::map<std::size_t, ItemCount> counted;
  for (const PackedObject& packed : packed_objects(data.substr(0, first), static_cast<std::size_t>(count_limit))) {
    if (listed != nullptr) listed->insert(packed.number);
    if (packed.offset >= objects.size()) continue;
    auto found = counted.find(packed.offset);
    if (found == counted.end()) {
      found = counted.emplace(packed.offset, count_object_items(objects.substr(packed.offset))).first;
    }
    if (found->second.over) return fail(too_many_items(static_cast<int>(std::min<std::size_t>(packed.number, INT_MAX))));
    if (!budget.spend(found->second)) return fail(budget_spent());
  }
  return Done{};
}

std::optional<bool> entries_point_at_objects(const CrossReferenceTable& table, std::string_view file,
                                             std::size_t header_offset, const PackedMembers& members,
                                             const LengthLookup& length_of) {
  for (const CrossReferenceEntry& entry : table) {
    if (entry.kind == CrossReferenceEntry::Kind::Stored) {
      if (entry.offset <= 0 || static_cast<std::uint64_t>(entry.offset) >= file.size() - header_offset) return false;
      const std::size_t at = header_offset + static_cast<std::size_t>(entry.offset);
      const StoredObject object = read_stored_object(file.substr(at));
      if (!object.framed || object.number != static_cast<std::uint64_t>(entry.number) ||
          object.generation != static_cast<std::uint64_t>(entry.generation)) {
        return false;
      }
      // An object that is only a reference is resolved by the library, loops and all.
      if (object.reference) return std::nullopt;
      if (object.ended) continue;
      if (!object.stream || !stream_lands_on_end(file, at, object, length_of)) return false;
    } else if (entry.kind == CrossReferenceEntry::Kind::Packed) {
      // A packed object its stream does not list reads as null, with no repair, here as in the
      // library; a stream the size check could not read as an object stream is the library's to judge.
      if (!members.contains(entry.stream)) return std::nullopt;
    }
  }
  return true;
}

std::optional<std::vector<ObjectRef>> pages_on_bytes(const CrossReferenceTable& table, std::string_view file,
                                                     std::size_t header_offset, const Value& trailer,
                                                     int max_depth) {
  const Value* root = trailer.find("Root");
  if (root == nullptr || !root->is(Value::Kind::Reference)) return std::nullopt;
  std::vector<StoredEntry> entries;
  const auto catalog = tree_node(table, file, header_offset, root->as_reference(), entries);
  if (!catalog || catalog->type != "/Catalog" || !catalog->pages) return std::nullopt;
  const auto top = tree_node(table, file, header_offset, *catalog->pages, entries);
  if (!top || top->type != "/Pages" || top->has_parent || !top->kids) return std::nullopt;

  struct Step {
    std::vector<ObjectRef> kids;
    std::size_t next_kid = 0;
  };
  std::vector<Step> path{{*top->kids}};
  std::set<ObjectRef> seen{*catalog->pages};
  std::vector<ObjectRef> pages;
  while (!path.empty()) {
    Step& step = path.back();
    if (step.next_kid >= step.kids.size()) {
      path.pop_back();
      continue;
    }
    const ObjectRef kid = step.kids[step.next_kid++];
    // A node met twice is a loop or a shared branch: the library's walk refuses either its way.
    if (!seen.insert(kid).second) return std::nullopt;
    auto node = tree_node(table, file, header_offset, kid, entries);
    if (!node) return std::nullopt;
    if (!node->has_kids) {
      if (node->type != "/Page") return std::nullopt;
      pages.push_back(kid);
      continue;
    }
    if (node->type != "/Pages" || static_cast<int>(path.size()) >= max_depth) return std::nullopt;
    path.push_back(Step{std::move(*node->kids)});
  }
  return pages;
}

}  // namespace tarvix::pdf
