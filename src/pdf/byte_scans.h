// The byte-level scans of a PDF file: what is read straight off the file's bytes, without the PDF
// library and without building a single object. They find the header and the last startxref and
// what it points at, read the header of an object stream, count the items of the objects the
// cross-reference names before anything builds them, check that each entry points at its object as
// a reader would find it there, and list the pages of a plain page tree. The library's view of the
// file comes in only as a plain cross-reference table (and, for a stream's /Length given by
// reference, a lookup the caller answers); how one object is framed and how many items it holds is
// `object_bounds.h`'s, and every byte is classed by `lexical.h`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "pdf/object_bounds.h"
#include "pdf/pdf_error.h"
#include "pdf/value.h"

namespace tarvix::pdf {

// Larger object numbers are beyond what readers accept, so a trailer claiming more is ignored.
inline constexpr std::int64_t kMaxObjectNumber = 8388607;

// Where "%PDF-" starts within the first 1024 bytes, if it does.
std::ptrdiff_t find_pdf_header(std::span<const std::uint8_t> bytes);

enum class CrossReferenceForm { Table, Stream };

// Where the file's newest cross-reference section is, as its own startxref states it.
struct CrossReferenceTail {
  CrossReferenceForm form = CrossReferenceForm::Table;
  std::uint64_t startxref = 0;     // the number written after the last "startxref"
  std::size_t offset_base = 0;     // added to file offsets: 0, or the header offset
};

// Reads the last startxref of the bytes and checks what it points at; Damaged when it
// points at neither an "xref" keyword nor an object (a file only readable after repair).
Result<CrossReferenceTail, PdfError> find_cross_reference_tail(std::span<const std::uint8_t> bytes);

// One entry of the cross-reference as the library read the file's sections.
struct CrossReferenceEntry {
  enum class Kind { Free, Stored, Packed };
  int number = 0;
  int generation = 0;
  Kind kind = Kind::Free;
  std::int64_t offset = 0;  // Stored: where "N G obj" stands, counted from the header
  int stream = 0;           // Packed: the number of the object stream that holds it
};
// Ordered by object number, then generation.
using CrossReferenceTable = std::vector<CrossReferenceEntry>;

// What counting every object may cost: each object is read once where the cross-reference puts
// it, so only entries that overlap on purpose come near these.
struct CountBudget {
  std::size_t items;
  std::size_t bytes;

  // False once the budget is spent.
  bool spend(const ItemCount& count) {
    if (count.items > items || count.bytes > bytes) return false;
    items -= count.items;
    bytes -= count.bytes;
    return true;
  }
};

// Refusal of object `number`, which holds more than kMaxObjectItems items.
PdfError too_many_items(int number);

// Spends `budget` on the items of every object the table stores on its own, read where its entry
// points in `file`; each offset is counted once, for the first object the table puts there.
// TooLarge as soon as one object holds too many items or the budget is spent.
Result<Done, PdfError> count_stored_objects(const CrossReferenceTable& table, std::string_view file,
                                            std::size_t header_offset, CountBudget& budget);

// Spends `budget` on the objects packed in one decoded object stream: `data` is the stream's data,
// `first` its /First and `count` its /N. Each entry of the header is counted, an offset listed
// twice twice, as the library reads them. `listed`, when given, receives the object numbers the
// header lists. TooLarge as soon as one object holds too many items or the budget is spent.
Result<Done, PdfError> count_packed_objects(std::string_view data, std::size_t first, std::uint64_t count,
                                            CountBudget& budget, std::set<std::size_t>* listed);

// The objects each object stream lists in its header, by the stream's number.
using PackedMembers = std::map<int, std::set<std::size_t>>;

// The value of a stream's /Length given by reference: nothing when the object named is not a
// whole number of zero or more.
using LengthLookup = std::function<std::optional<std::uint64_t>(int number, int generation)>;

// Whether every entry of the cross-reference points at its object as the library would read it
// there: each offset at "N G obj" with the entry's numbers and a value closed by "endobj", each
// stream's /Length landing on "endstream", each packed object in a stream that reads as one (one
// of `members`). What the library repairs while reading objects is one of these; the pass reads
// the objects' frames on the bytes and builds none of them. Nothing when it cannot tell: an entry
// names an object stream not in `members`, or an object whose value is a reference.
std::optional<bool> entries_point_at_objects(const CrossReferenceTable& table, std::string_view file,
                                             std::size_t header_offset, const PackedMembers& members,
                                             const LengthLookup& length_of);

// The pages of a plain page tree found on the bytes, from the trailer's /Root, each node read where
// its cross-reference entry points and nothing built: the same list the walk through the library
// makes, for a fraction of its cost. Nothing as soon as the tree is not plain or a node does not
// read simply; the walk through the library then decides, with its own repairs and refusals.
std::optional<std::vector<ObjectRef>> pages_on_bytes(const CrossReferenceTable& table, std::string_view file,
                                                     std::size_t header_offset, const Value& trailer,
                                                     int max_depth);

}  // namespace tarvix::pdf
