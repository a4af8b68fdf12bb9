#include "pdf/document.h"

// Only the std::shared_ptr forms of the library API are used here.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Constants.h>
#include <qpdf/InputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "base/decimal_text.h"
#include "base/internal_texts.h"
#include "pdf/lexical.h"
#include "pdf/object_bounds.h"

namespace tarvix::pdf {
namespace {

// Larger object numbers are beyond what readers accept, so a trailer claiming more is ignored.
constexpr std::int64_t kMaxObjectNumber = 8388607;
constexpr std::size_t kHeaderWindow = 1024;

PdfError error(PdfErrorKind kind, std::string_view detail) { return PdfError{kind, std::string(detail)}; }

PdfError from_library(const QPDFExc& e) {
  PdfErrorKind kind = PdfErrorKind::Internal;
  switch (e.getErrorCode()) {
    case qpdf_e_password: kind = PdfErrorKind::Encrypted; break;
    case qpdf_e_damaged_pdf:
    case qpdf_e_pages:
    case qpdf_e_object:
    case qpdf_e_linearization: kind = PdfErrorKind::Damaged; break;
    case qpdf_e_unsupported: kind = PdfErrorKind::Unsupported; break;
    default: break;
  }
  return error(kind, kind_name(kind));
}

// Thrown by our own pipelines past a bound, with our text; a length_error still, so that the
// library treats it as it treats its own.
struct BoundPassed : std::length_error {
  using std::length_error::length_error;
};

// Runs library work; every exception it may throw becomes a PdfError here. Only our own texts
// reach the detail: the library's are English and speak of its internals.
template <typename F>
auto guarded(F&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const QPDFExc& e) {
    return fail(from_library(e));
  } catch (const std::bad_alloc&) {
    return fail(error(PdfErrorKind::TooLarge, texts::kOutOfMemory));
  } catch (const BoundPassed& e) {
    return fail(error(PdfErrorKind::TooLarge, e.what()));
  } catch (const std::length_error&) {
    return fail(error(PdfErrorKind::TooLarge, kind_name(PdfErrorKind::TooLarge)));
  } catch (const std::logic_error&) {
    return fail(error(PdfErrorKind::Internal, kind_name(PdfErrorKind::Internal)));
  } catch (const std::exception&) {
    return fail(error(PdfErrorKind::Damaged, kind_name(PdfErrorKind::Damaged)));
  } catch (...) {
    return fail(error(PdfErrorKind::Internal, kind_name(PdfErrorKind::Internal)));
  }
}

ObjectRef ref_of(QPDFObjectHandle& handle) {
  QPDFObjGen og = handle.getObjGen();
  return ObjectRef{static_cast<std::uint32_t>(std::max(og.getObj(), 0)),
                   static_cast<std::uint16_t>(std::clamp(og.getGen(), 0, 65535))};
}

// `room` is how many more items the caller lets the value hold; a larger one is refused before
// it is built, so a caller that only wants a number never pays for a large array.
Result<Value, PdfError> convert(QPDFObjectHandle handle, int depth, std::size_t& room);

PdfError past_room() { return error(PdfErrorKind::TooLarge, texts::kObjectPastAskedItems); }

Result<Value::Dictionary, PdfError> convert_entries(QPDFObjectHandle dictionary, int depth, std::size_t& room) {
  Value::Dictionary entries;
  const std::set<std::string> keys = dictionary.getKeys();
  if (keys.size() > room) return fail(past_room());
  room -= keys.size();
  for (const std::string& key : keys) {
    auto item = convert(dictionary.getKey(key), depth + 1, room);
    if (!item) return fail(item.error());
    // Keys come back with their slash; a null entry is the same as an absent one.
    if (item->is_null()) continue;
    entries.emplace(key.empty() ? key : key.substr(1), std::move(item).value());
  }
  return entries;
}

// qpdf turns its reals into doubles with atof, which stops at the '.' under a comma locale
// ("595.28" became 595 on a French desktop): read the real's own text instead.
Result<Value, PdfError> real_value(QPDFObjectHandle& handle) {
  const std::string text = handle.getRealValue();
  const std::optional<double> value = read_decimal(text);
  if (!value) return fail(error(PdfErrorKind::Damaged, texts::unreadable_real_text(text.substr(0, 32))));
  return Value::real(*value);
}

// depth 0 is the object asked for: an indirect handle there is the object itself.
Result<Value, PdfError> convert(QPDFObjectHandle handle, int depth, std::size_t& room) {
  if (depth > kMaxNesting) return fail(error(PdfErrorKind::Damaged, texts::kObjectsNestedTooDeeply));
  if (depth > 0 && handle.isIndirect()) return Value::reference(ref_of(handle));
  switch (handle.getTypeCode()) {
    case ot_boolean: return Value::boolean(handle.getBoolValue());
    case ot_integer: return Value::integer(handle.getIntValue());
    case ot_real: return real_value(handle);
    case ot_string: return Value::string(handle.getStringValue());
    case ot_name: {
      std::string name = handle.getName();
      return Value::name(name.empty() ? name : name.substr(1));
    }
    case ot_array: {
      const int count = std::max(handle.getArrayNItems(), 0);
      if (static_cast<std::size_t>(count) > room) return fail(past_room());
      room -= static_cast<std::size_t>(count);
      Value::Array items;
      items.reserve(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) {
        auto item = convert(handle.getArrayItem(i), depth + 1, room);
        if (!item) return fail(item.error());
        items.push_back(std::move(item).value());
      }
      return Value::array(std::move(items));
    }
    case ot_dictionary: {
      auto entries = convert_entries(handle, depth, room);
      if (!entries) return fail(entries.error());
      return Value::dictionary(std::move(entries).value());
    }
    case ot_stream: {
      auto entries = convert_entries(handle.getDict(), depth, room);
      if (!entries) return fail(entries.error());
      return Value::stream(std::move(entries).value());
    }
    default: return Value();
  }
}

Result<Value, PdfError> convert(QPDFObjectHandle handle) {
  std::size_t room = std::numeric_limits<std::size_t>::max();
  return convert(std::move(handle), 0, room);
}

// Appends to `out`; at most `max_bytes` past what `out` held when the sink was made.
class BoundedSink final : public Pipeline {
 public:
  BoundedSink(std::string& out, std::size_t max_bytes)
      : Pipeline("bounded", nullptr), out_(out), base_(out.size()), max_bytes_(max_bytes) {}

  void write(unsigned char const* data, size_t len) override {
    if (len > max_bytes_ - (out_.size() - base_)) {
      overflowed_ = true;
      throw BoundPassed(std::string(texts::kDecodedStreamTooLarge));
    }
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  bool overflowed() const { return overflowed_; }

 private:
  std::string& out_;
  std::size_t base_;
  std::size_t max_bytes_;
  bool overflowed_ = false;
};

struct DecompressorFree {
  void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// Whether the stream's data is one /FlateDecode without parameters, as nearly all content is.
bool is_plain_flate(QPDFObjectHandle& stream) {
  QPDFObjectHandle dictionary = stream.getDict();
  if (!dictionary.getKey("/DecodeParms").isNull()) return false;
  QPDFObjectHandle filter = dictionary.getKey("/Filter");
  if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
  return filter.isNameAndEquals("/FlateDecode");
}

libdeflate_decompressor* thread_decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
      libdeflate_alloc_decompressor());
  return decompressor.get();
}

enum class PlainFlate { Inflated, TooLarge, ToLibrary };

// Appends the data of a plain /FlateDecode stream inflated in one call, which costs a fraction of
// the library's chain of pipelines. ToLibrary, with `data` as it was, for any other stream and for
// data that does not inflate whole and cleanly to its last byte: the library then decodes it, with
// its own repairs, warnings and refusals. TooLarge, with `data` as it was, when `max_bytes` filled
// up before the end: the library would write those same bytes first and pass the bound too, after
// decoding them all again.
PlainFlate append_plain_flate(QPDF& qpdf, QPDFObjectHandle& stream, std::string& data, std::size_t max_bytes) {
  libdeflate_decompressor* const decompressor = thread_decompressor();
  thread_local std::string raw;
  const std::size_t before = data.size();
  try {
    if (decompressor == nullptr || qpdf.isEncrypted() || !is_plain_flate(stream)) return PlainFlate::ToLibrary;
    raw.clear();
    BoundedSink raw_sink(raw, kMaxDocumentBytes);
    const std::size_t warnings = qpdf.numWarnings();
    if (!stream.pipeStreamData(&raw_sink, nullptr, 0, qpdf_dl_none, true, false) ||
        qpdf.numWarnings() != warnings) {
      return PlainFlate::ToLibrary;
    }
    // Content inflates to a few times its size; the room grows from there up to the bound.
    std::size_t room = std::min(max_bytes, std::max<std::size_t>(raw.size() * 8, 4096));
    while (true) {
      data.resize(before + room);
      std::size_t used = 0;
      std::size_t written = 0;
      const libdeflate_result result = libdeflate_zlib_decompress_ex(
          decompressor, raw.data(), raw.size(), data.data() + before, room, &used, &written);
      if (result == LIBDEFLATE_SUCCESS && used == raw.size()) {
        data.resize(before + written);
        return PlainFlate::Inflated;
      }
      if (result == LIBDEFLATE_INSUFFICIENT_SPACE && room == max_bytes) {
        data.resize(before);
        return PlainFlate::TooLarge;
      }
      if (result != LIBDEFLATE_INSUFFICIENT_SPACE) break;
      room = room > max_bytes / 4 ? max_bytes : room * 4;
      // Dropped before the room grows, so that growing copies what `data` held, not the attempt.
      data.resize(before);
      data.reserve(before + room);
    }
  } catch (...) {
  }
  data.resize(before);
  return PlainFlate::ToLibrary;
}

// Whether the stream's data goes through /FlateDecode first, whatever follows: its raw data is
// then zlib data, checksum and all.
bool is_flate_first(QPDFObjectHandle& stream) {
  QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
  if (filter.isArray() && filter.getArrayNItems() > 0) filter = filter.getArrayItem(0);
  return filter.isNameAndEquals("/FlateDecode");
}

// What is wrong with the checksum that ends the zlib data of a stream that /FlateDecode reads
// first, if anything: absent (the compressed data ends without it) or not the one of the data.
// The library reads past both without a word or with a vague one; every reader draws such a
// stream, none can tell whether what it draws is what was written. Nothing to say when the data
// is not plain zlib data, or cannot be inflated here within `max_bytes`: the library's own
// verdict stands then.
std::optional<std::string_view> flate_checksum_fault(QPDFObjectHandle& stream, std::size_t max_bytes) {
  libdeflate_decompressor* const decompressor = thread_decompressor();
  if (decompressor == nullptr || !is_flate_first(stream)) return std::nullopt;
  std::string raw;
  BoundedSink raw_sink(raw, kMaxDocumentBytes);
  if (!stream.pipeStreamData(&raw_sink, nullptr, 0, qpdf_dl_none, true, false)) return std::nullopt;
  // The zlib header: deflate, no preset dictionary, its check bits right.
  if (raw.size() < 2) return std::nullopt;
  const auto header = [&raw](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(raw[i])); };
  if ((header(0) & 0x0F) != 8 || (header(1) & 0x20) != 0 || (header(0) * 256 + header(1)) % 31 != 0) {
    return std::nullopt;
  }
  std::string inflated;
  std::size_t room = std::min(max_bytes, std::max<std::size_t>(raw.size() * 8, 4096));
  while (true) {
    inflated.resize(room);
    std::size_t used = 0;
    std::size_t written = 0;
    const libdeflate_result result = libdeflate_deflate_decompress_ex(
        decompressor, raw.data() + 2, raw.size() - 2, inflated.data(), room, &used, &written);
    if (result == LIBDEFLATE_SUCCESS) {
      const std::size_t end = 2 + used;
      if (raw.size() - end < 4) return texts::kFlateChecksumMissing;
      std::uint32_t stored = 0;
      for (std::size_t i = end; i < end + 4; ++i) stored = (stored << 8) | header(i);
      if (stored != libdeflate_adler32(1, inflated.data(), written)) return texts::kFlateChecksumWrong;
      return std::nullopt;
    }
    if (result != LIBDEFLATE_INSUFFICIENT_SPACE || room == max_bytes) return std::nullopt;
    room = room > max_bytes / 4 ? max_bytes : room * 4;
  }
}

PdfError too_many_items(int number) {
  return error(PdfErrorKind::TooLarge,
               texts::object_too_many_items_text(static_cast<std::uint64_t>(number), kMaxObjectItems));
}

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

// The objects each object stream lists in its header, by the stream's number.
using PackedMembers = std::map<int, std::set<std::size_t>>;

// Counts the items of every object the cross-reference names, on their bytes, before the library
// builds any of them: the library reads all the objects of an object stream as soon as one of them
// is touched, so a single hostile object anywhere would be built by the first look at the catalogue.
// The objects of object streams are read from the decoded stream, under budgets that grow with the
// file's size.
Result<Done, PdfError> check_object_sizes(QPDF& qpdf, std::span<const std::uint8_t> bytes,
                                          std::size_t header_offset, PackedMembers& members) {
  const std::string_view file(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t file_bytes = bytes.size();
  CountBudget budget{object_stream_item_budget(file_bytes), 4 * file_bytes + object_stream_byte_budget(file_bytes)};
  std::size_t decoded_room = object_stream_byte_budget(file_bytes);
  const auto spent = [] {
    return error(PdfErrorKind::TooLarge, texts::kObjectsTooLarge);
  };

  // Offset in the bytes and object number, in the table's order; each offset is counted once, for
  // the first object the table puts there.
  std::vector<std::pair<std::size_t, int>> stored;
  std::set<int> streams;
  for (const auto& [og, entry] : qpdf.getXRefTable()) {
    if (entry.getType() == 1) {
      const qpdf_offset_t offset = entry.getOffset();
      if (offset >= 0 && static_cast<std::uint64_t>(offset) < file_bytes - header_offset) {
        stored.emplace_back(header_offset + static_cast<std::size_t>(offset), og.getObj());
      }
    } else if (entry.getType() == 2) {
      streams.insert(entry.getObjStreamNumber());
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
    if (!budget.spend(count)) return fail(spent());
  }

  for (int number : streams) {
    QPDFObjectHandle stream = qpdf.getObject(number, 0);
    // What is not an object stream is the library's to report when it gets there.
    if (!stream.isStream()) continue;
    QPDFObjectHandle dictionary = stream.getDict();
    QPDFObjectHandle n = dictionary.getKey("/N");
    QPDFObjectHandle first = dictionary.getKey("/First");
    if (!n.isInteger() || !first.isInteger() || n.getIntValue() < 0 || first.getIntValue() < 0) continue;
    std::string data;
    BoundedSink sink(data, decoded_room);
    bool filtered = false;
    try {
      stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true, false);
    } catch (const std::length_error&) {
    }
    if (sink.overflowed()) return fail(error(PdfErrorKind::TooLarge, texts::kObjectStreamsTooLarge));
    decoded_room -= data.size();
    const auto first_offset = static_cast<std::uint64_t>(first.getIntValue());
    if (first_offset > data.size()) continue;
    const std::string_view objects = std::string_view(data).substr(static_cast<std::size_t>(first_offset));
    const auto count_limit = std::min<std::uint64_t>(static_cast<std::uint64_t>(n.getIntValue()), budget.items + 1);
    // The library reads each entry of the header, so an offset listed twice costs twice.
    std::map<std::size_t, ItemCount> counted;
    const std::string_view header = std::string_view(data).substr(0, static_cast<std::size_t>(first_offset));
    // Only a stream that says it is an object stream is read as one without a repair.
    QPDFObjectHandle type = dictionary.getKey("/Type");
    std::set<std::size_t>* listed = type.isName() && type.getName() == "/ObjStm" ? &members[number] : nullptr;
    for (const PackedObject& packed : packed_objects(header, static_cast<std::size_t>(count_limit))) {
      if (listed != nullptr) listed->insert(packed.number);
      if (packed.offset >= objects.size()) continue;
      auto found = counted.find(packed.offset);
      if (found == counted.end()) {
        found = counted.emplace(packed.offset, count_object_items(objects.substr(packed.offset))).first;
      }
      if (found->second.over) return fail(too_many_items(static_cast<int>(std::min<std::size_t>(packed.number, INT_MAX))));
      if (!budget.spend(found->second)) return fail(spent());
    }
  }
  return Done{};
}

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
bool stream_lands_on_end(QPDF& qpdf, std::string_view file, std::size_t object_at, const StoredObject& object) {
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
    QPDFObjectHandle value = qpdf.getObject(static_cast<int>(number), static_cast<int>(generation));
    if (!value.isInteger() || value.getIntValue() < 0) return false;
    length = static_cast<std::uint64_t>(value.getIntValue());
  } else {
    return false;
  }
  if (length > file.size() - data) return false;
  std::size_t at = skip_blanks_and_comments(file, data + static_cast<std::size_t>(length));
  if (!keyword_at(file, at, "endstream")) return false;
  at = skip_blanks_and_comments(file, at + 9);
  return keyword_at(file, at, "endobj");
}

// Whether every entry of the cross-reference points at its object as the library would read it
// there: each offset at "N G obj" with the entry's numbers and a value closed by "endobj", each
// stream's /Length landing on "endstream", each packed object in a stream that reads as one. What
// the library repairs while reading objects is one of these; the pass reads the objects' frames
// on the bytes and builds none of them. Nothing when it cannot tell: an entry names an object
// stream the size check could not read, or an object whose value is a reference.
std::optional<bool> entries_point_at_objects(QPDF& qpdf, std::string_view file, std::size_t header_offset,
                                             const PackedMembers& members) {
  for (const auto& [og, entry] : qpdf.getXRefTable()) {
    if (entry.getType() == 1) {
      const qpdf_offset_t offset = entry.getOffset();
      if (offset <= 0 || static_cast<std::uint64_t>(offset) >= file.size() - header_offset) return false;
      const std::size_t at = header_offset + static_cast<std::size_t>(offset);
      const StoredObject object = read_stored_object(file.substr(at));
      if (!object.framed || object.number != static_cast<std::uint64_t>(og.getObj()) ||
          object.generation != static_cast<std::uint64_t>(og.getGen())) {
        return false;
      }
      // An object that is only a reference is resolved by the library, loops and all.
      if (object.reference) return std::nullopt;
      if (object.ended) continue;
      if (!object.stream || !stream_lands_on_end(qpdf, file, at, object)) return false;
    } else if (entry.getType() == 2) {
      // A packed object its stream does not list reads as null, with no repair, here as in the
      // library; a stream the size check could not read as an object stream is the library's to judge.
      if (!members.contains(entry.getObjStreamNumber())) return std::nullopt;
    }
  }
  return true;
}

// A reference "N G R" written alone, as a dictionary entry's value is cut.
std::optional<ObjectRef> reference_text(std::string_view text) {
  std::uint64_t values[2] = {0, 0};
  std::size_t at = 0;
  for (std::uint64_t& value : values) {
    const std::size_t start = at;
    while (at < text.size() && at - start < 10 && text[at] >= '0' && text[at] <= '9') {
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

// One node of the page tree read where its entry points, as the plain walk below reads it
// through the library: its /Type, /Kids as references, and whether it has /Kids or /Parent at all.
struct TreeNode {
  std::string_view type;
  std::optional<std::vector<ObjectRef>> kids;
  bool has_kids = false;
  bool has_parent = false;
  std::optional<ObjectRef> pages;  // a catalogue's /Pages
};

// Nothing when the node is not a dictionary stored on its own whose entries read simply: a name
// for /Type, references for /Kids and /Pages. The library decides such nodes.
std::optional<TreeNode> tree_node(const std::map<QPDFObjGen, QPDFXRefEntry>& table, std::string_view file,
                                  std::size_t header_offset, ObjectRef ref, std::vector<StoredEntry>& entries) {
  const auto found = table.find(QPDFObjGen(static_cast<int>(ref.number), ref.generation));
  if (found == table.end() || found->second.getType() != 1) return std::nullopt;
  const qpdf_offset_t offset = found->second.getOffset();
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

// The pages of a plain page tree found on the bytes, each node read where its cross-reference
// entry points and nothing built: the same list the walk through the library makes, for a fraction
// of its cost. Nothing as soon as the tree is not plain or a node does not read simply; the walk
// through the library then decides, with its own repairs and refusals.
std::optional<std::vector<ObjectRef>> pages_on_bytes(QPDF& qpdf, std::string_view file, std::size_t header_offset,
                                                     const Value& trailer) {
  const Value* root = trailer.find("Root");
  if (root == nullptr || !root->is(Value::Kind::Reference)) return std::nullopt;
  const std::map<QPDFObjGen, QPDFXRefEntry>& table = qpdf.getXRefTable();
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
    if (node->type != "/Pages" || static_cast<int>(path.size()) >= kMaxPageTreeDepth) return std::nullopt;
    path.push_back(Step{std::move(*node->kids)});
  }
  return pages;
}

bool is_of_type(QPDFObjectHandle& node, std::string_view type) {
  QPDFObjectHandle key = node.getKey("/Type");
  return key.isName() && key.getName() == type;
}

// The pages the walk met, in the library's order. `plain` is false when the library would list
// them otherwise or repair something on the way (a misnamed node, a direct or repeated page, a
// catalogue pointing below the tree's root, something in /Kids that is no dictionary): the
// library then lists the pages itself, so that what it repairs stays what it repairs.
struct PageWalk {
  bool plain = true;
  std::vector<QPDFObjectHandle> pages;
};

// Walks the page tree from the catalogue before the library lists its pages: the library follows
// every branch as often as it is reached, so a tree whose branches share nodes costs as many visits
// as the pages it pretends to have, and a deep one as deep a recursion.
Result<PageWalk, PdfError> check_page_tree(QPDF& qpdf) {
  PageWalk walk;
  QPDFObjectHandle root = qpdf.getTrailer().getKey("/Root");
  if (!root.isDictionary()) {
    walk.plain = false;
    return walk;
  }
  QPDFObjectHandle top = root.getKey("/Pages");
  if (!top.isDictionary()) {
    walk.plain = false;
    return walk;
  }
  if (!is_of_type(root, "/Catalog") || top.hasKey("/Parent") || !top.getKey("/Kids").isArray() ||
      !is_of_type(top, "/Pages")) {
    walk.plain = false;
  }
  struct Step {
    QPDFObjectHandle node;
    int next_kid = 0;
  };
  std::vector<Step> path{{top}};
  std::set<QPDFObjGen> on_path;
  std::set<QPDFObjGen> seen;
  if (top.isIndirect()) {
    on_path.insert(top.getObjGen());
    seen.insert(top.getObjGen());
  }
  while (!path.empty()) {
    Step& step = path.back();
    QPDFObjectHandle kids = step.node.getKey("/Kids");
    if (!kids.isArray() || step.next_kid >= kids.getArrayNItems()) {
      if (step.node.isIndirect()) on_path.erase(step.node.getObjGen());
      path.pop_back();
      continue;
    }
    QPDFObjectHandle kid = kids.getArrayItem(step.next_kid++);
    if (!kid.isDictionary()) {
      walk.plain = false;
      continue;
    }
    if (kid.isIndirect()) {
      const QPDFObjGen og = kid.getObjGen();
      if (on_path.contains(og)) return fail(error(PdfErrorKind::Damaged, texts::kPageTreeLoop));
      if (!seen.insert(og).second) return fail(error(PdfErrorKind::Unsupported, texts::kPageTreeNeedsRepairs));
    } else {
      walk.plain = false;
    }
    if (!kid.getKey("/Kids").isArray()) {  // a page
      if (kid.hasKey("/Kids") || !is_of_type(kid, "/Page")) walk.plain = false;
      if (walk.plain) walk.pages.push_back(kid);
      continue;
    }
    if (!is_of_type(kid, "/Pages")) walk.plain = false;
    if (static_cast<int>(path.size()) >= kMaxPageTreeDepth) {
      return fail(error(PdfErrorKind::Damaged, texts::kPageTreeTooDeep));
    }
    if (kid.isIndirect()) on_path.insert(kid.getObjGen());
    path.push_back(Step{kid});
  }
  if (!walk.plain) walk.pages.clear();
  return walk;
}

// Two pieces of memory read as one file, in the manner of the library's own buffer source.
class JoinedInputSource final : public InputSource {
 public:
  JoinedInputSource(std::span<const std::uint8_t> first, std::string_view second)
      : first_(reinterpret_cast<const char*>(first.data()), first.size()), second_(second),
        size_(static_cast<qpdf_offset_t>(first.size() + second.size())) {}

  qpdf_offset_t findAndSkipNextEOL() override {
    if (offset_ >= size_) {
      last_offset = size_;
      offset_ = size_;
      return size_;
    }
    qpdf_offset_t at = offset_;
    while (at < size_ && !is_eol(byte_at(at))) ++at;
    if (at >= size_) {
      offset_ = size_;
      return size_;
    }
    const qpdf_offset_t result = at;
    offset_ = at + 1;
    while (offset_ < size_ && is_eol(byte_at(offset_))) ++offset_;
    return result;
  }

  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return offset_; }

  void seek(qpdf_offset_t offset, int whence) override {
    switch (whence) {
      case SEEK_SET: offset_ = offset; break;
      case SEEK_END: offset_ = size_ + offset; break;
      case SEEK_CUR: offset_ += offset; break;
      default: throw std::logic_error("invalid seek");
    }
    if (offset_ < 0) throw std::runtime_error(name_ + ": seek before beginning of buffer");
  }

  void rewind() override { offset_ = 0; }

  size_t read(char* buffer, size_t length) override {
    if (offset_ >= size_) {
      last_offset = size_;
      return 0;
    }
    last_offset = offset_;
    const std::size_t count = std::min(static_cast<std::size_t>(size_ - offset_), length);
    std::size_t done = 0;
    auto at = static_cast<std::size_t>(offset_);
    if (at < first_.size()) {
      done = std::min(count, first_.size() - at);
      std::memcpy(buffer, first_.data() + at, done);
      at += done;
    }
    if (done < count) std::memcpy(buffer + done, second_.data() + (at - first_.size()), count - done);
    offset_ += static_cast<qpdf_offset_t>(count);
    return count;
  }

  void unreadCh(char) override {
    if (offset_ > 0) --offset_;
  }

 private:
  static bool is_eol(char c) { return c == '\r' || c == '\n'; }
  char byte_at(qpdf_offset_t at) const {
    const auto index = static_cast<std::size_t>(at);
    return index < first_.size() ? first_[index] : second_[index - first_.size()];
  }

  std::string_view first_;
  std::string_view second_;
  qpdf_offset_t size_;
  qpdf_offset_t offset_ = 0;
  std::string name_ = "document";
};

}  // namespace

std::string_view kind_name(PdfErrorKind kind) {
  switch (kind) {
    case PdfErrorKind::NotPdf: return texts::kPdfNotPdf;
    case PdfErrorKind::Damaged: return texts::kPdfDamaged;
    case PdfErrorKind::Encrypted: return texts::kPdfEncrypted;
    case PdfErrorKind::TooLarge: return texts::kPdfTooLarge;
    case PdfErrorKind::Unsupported: return texts::kPdfUnsupported;
    case PdfErrorKind::Internal: return texts::kPdfInternal;
  }
  return texts::kPdfInternal;
}

std::string error_text(const PdfError& error) {
  return error.detail.empty() ? std::string(kind_name(error.kind)) : error.detail;
}

std::ptrdiff_t find_pdf_header(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kHeader = "%PDF-";
  std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                        std::min(bytes.size(), kHeaderWindow + kHeader.size() - 1));
  std::size_t at = text.find(kHeader);
  return at == std::string_view::npos ? -1 : static_cast<std::ptrdiff_t>(at);
}

struct Document::Impl {
  std::vector<std::uint8_t> owned;    // empty for a borrowed load
  std::span<const std::uint8_t> bytes;  // `owned`, or the caller's bytes
  std::string_view appended;            // read after `bytes` as part of the file (a joined load)
  std::size_t header_offset = 0;
  QPDF qpdf;
  bool is_protected = false;
  Value trailer;
  std::uint32_t next_number = 1;
  std::vector<ObjectRef> pages;
  PackedMembers packed_members;  // filled by the size check of a load that is not joined
  bool sized = false;
};

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Result<Document, PdfError> Document::load(std::span<const std::uint8_t> bytes, LoadScope scope) {
  if (bytes.size() > kMaxDocumentBytes) {
    return fail(error(PdfErrorKind::TooLarge, texts::kDocumentTooLarge));
  }
  if (find_pdf_header(bytes) < 0) return fail(error(PdfErrorKind::NotPdf, texts::kNoPdfHeader));
  auto impl = std::make_unique<Impl>();
  impl->owned.assign(bytes.begin(), bytes.end());
  impl->bytes = impl->owned;
  return load_impl(std::move(impl), scope);
}

Result<Document, PdfError> Document::load_borrowed(std::span<const std::uint8_t> bytes, LoadScope scope) {
  if (bytes.size() > kMaxDocumentBytes) {
    return fail(error(PdfErrorKind::TooLarge, texts::kDocumentTooLarge));
  }
  auto impl = std::make_unique<Impl>();
  impl->bytes = bytes;
  return load_impl(std::move(impl), scope);
}

Result<Document, PdfError> Document::load_joined(std::span<const std::uint8_t> original,
                                                std::string_view appended, LoadScope scope) {
  if (original.size() > kMaxDocumentBytes || appended.size() > kMaxDocumentBytes - original.size()) {
    return fail(error(PdfErrorKind::TooLarge, texts::kDocumentTooLarge));
  }
  auto impl = std::make_unique<Impl>();
  impl->bytes = original;
  impl->appended = appended;
  return load_impl(std::move(impl), scope);
}

Result<Document, PdfError> Document::load_impl(std::unique_ptr<Impl> impl, LoadScope scope) {
  const std::ptrdiff_t header = find_pdf_header(impl->bytes);
  if (header < 0) return fail(error(PdfErrorKind::NotPdf, texts::kNoPdfHeader));
  impl->header_offset = static_cast<std::size_t>(header);
  Impl& d = *impl;
  auto loaded = guarded([&]() -> Result<Done, PdfError> {
    d.qpdf.setSuppressWarnings(true);
    if (d.appended.empty()) {
      d.qpdf.processMemoryFile("document", reinterpret_cast<const char*>(d.bytes.data()),
                               d.bytes.size(), "");
      if (auto sized = check_object_sizes(d.qpdf, d.bytes, d.header_offset, d.packed_members); !sized) {
        return fail(sized.error());
      }
      d.sized = true;
    } else {
      // A copy read back with its new revision: the original passed the size check when it was
      // loaded for the job, and the revision is ours.
      d.qpdf.processInputSource(std::make_shared<JoinedInputSource>(d.bytes, d.appended), "");
    }
    d.is_protected = d.qpdf.isEncrypted();
    auto trailer = convert(d.qpdf.getTrailer());
    if (!trailer) return fail(trailer.error());
    d.trailer = std::move(trailer).value();
    const Value* root = d.trailer.find("Root");
    if (root == nullptr || !root->is(Value::Kind::Reference)) {
      return fail(error(PdfErrorKind::Damaged, texts::kNoCatalogue));
    }

    std::int64_t next = 1;
    for (const auto& [og, entry] : d.qpdf.getXRefTable()) {
      next = std::max<std::int64_t>(next, og.getObj() + 1);
    }
    if (const Value* size = d.trailer.find("Size");
        size != nullptr && size->is(Value::Kind::Integer) && size->as_integer() > 0 &&
        size->as_integer() <= kMaxObjectNumber + 1) {
      next = std::max(next, size->as_integer());
    }
    if (next > kMaxObjectNumber + 1) {
      return fail(error(PdfErrorKind::TooLarge, texts::kTooManyObjects));
    }
    d.next_number = static_cast<std::uint32_t>(next);

    if (scope == LoadScope::StructureOnly) return Done{};
    if (d.appended.empty()) {
      const std::string_view file(reinterpret_cast<const char*>(d.bytes.data()), d.bytes.size());
      if (auto pages = pages_on_bytes(d.qpdf, file, d.header_offset, d.trailer);
          pages && std::all_of(pages->begin(), pages->end(),
                               [&](const ObjectRef& page) { return page.number < d.next_number; })) {
        d.pages = std::move(*pages);
        return Done{};
      }
    }
    auto tree = check_page_tree(d.qpdf);
    if (!tree) return fail(tree.error());
    // Listing the pages again costs the library as much as the walk did; on a tree it would
    // list as walked, the walk's list is its list.
    const std::vector<QPDFObjectHandle>& pages = tree->plain ? tree->pages : d.qpdf.getAllPages();
    d.pages.reserve(pages.size());
    // The library may repair a page tree in memory by making new objects; those are not in
    // the file, so pages that only exist that way cannot be changed by an appended revision.
    for (QPDFObjectHandle page : pages) {
      if (!page.isIndirect()) return fail(error(PdfErrorKind::Damaged, texts::kDirectPageObject));
      ObjectRef ref = ref_of(page);
      if (ref.number >= d.next_number) {
        return fail(error(PdfErrorKind::Unsupported, texts::kPageTreeNeedsRepairs));
      }
      d.pages.push_back(ref);
    }
    return Done{};
  });
  if (!loaded) return fail(loaded.error());
  return Document(std::move(impl));
}

Result<bool, PdfError> Document::needed_repairs() const {
  return guarded([&]() -> Result<bool, PdfError> {
    // A table rebuilt at load, or anything read so far that took a repair.
    if (impl_->qpdf.anyWarnings()) return true;
    if (impl_->sized) {
      const std::string_view file(reinterpret_cast<const char*>(impl_->bytes.data()), impl_->bytes.size());
      const std::optional<bool> pointing =
          entries_point_at_objects(impl_->qpdf, file, impl_->header_offset, impl_->packed_members);
      // Reading a /Length by reference may itself have taken a repair.
      if (pointing) return !*pointing || impl_->qpdf.anyWarnings();
    }
    return read_every_object();
  });
}

Result<bool, PdfError> Document::needed_repairs_reading_every_object() const {
  return guarded([&]() -> Result<bool, PdfError> { return read_every_object(); });
}

bool Document::read_every_object() const {
  // Objects are read lazily: reading them all is what brings their repairs to light.
  (void)impl_->qpdf.getAllObjects();
  return impl_->qpdf.anyWarnings();
}

std::span<const std::uint8_t> Document::bytes() const { return impl_->bytes; }
std::size_t Document::header_offset() const { return impl_->header_offset; }
bool Document::is_protected() const { return impl_->is_protected; }
const Value& Document::trailer() const { return impl_->trailer; }
std::uint32_t Document::next_object_number() const { return impl_->next_number; }
std::size_t Document::page_count() const { return impl_->pages.size(); }

Result<ObjectRef, PdfError> Document::page_ref(std::size_t index) const {
  if (index >= impl_->pages.size()) {
    return fail(error(PdfErrorKind::Damaged, texts::page_missing_text(index + 1)));
  }
  return impl_->pages[index];
}

Result<Value, PdfError> Document::page(std::size_t index) const {
  auto ref = page_ref(index);
  if (!ref) return fail(ref.error());
  return object(*ref);
}

Result<Value, PdfError> Document::inherited_page_attribute(std::size_t index,
                                                           std::string_view key) const {
  auto ref = page_ref(index);
  if (!ref) return fail(ref.error());
  // Only the key and /Parent are read from each node: building the whole node would build, on a
  // flat tree, the thousand references of its root's /Kids for every page asked about.
  return guarded([&]() -> Result<Value, PdfError> {
    const std::string name = "/" + std::string(key);
    QPDFObjectHandle node = impl_->qpdf.getObject(static_cast<int>(ref->number), ref->generation);
    std::set<ObjectRef> visited{*ref};
    for (int depth = 0; depth < kMaxPageTreeDepth; ++depth) {
      if (node.isStream()) node = node.getDict();
      if (!node.isDictionary()) return Value();
      // A null entry is the same as an absent one.
      if (QPDFObjectHandle found = node.getKey(name); !found.isNull()) {
        std::size_t room = std::numeric_limits<std::size_t>::max();
        return convert(found, 1, room);
      }
      QPDFObjectHandle parent = node.getKey("/Parent");
      if (!parent.isIndirect()) return Value();
      if (!visited.insert(ref_of(parent)).second) {
        return fail(error(PdfErrorKind::Damaged, texts::kPageTreeLoop));
      }
      node = parent;
    }
    return fail(error(PdfErrorKind::Damaged, texts::kPageTreeTooDeep));
  });
}

Result<Value, PdfError> Document::object(ObjectRef ref, std::size_t max_items) const {
  return guarded([&]() -> Result<Value, PdfError> {
    QPDFObjectHandle handle = impl_->qpdf.getObject(static_cast<int>(ref.number), ref.generation);
    std::size_t room = max_items;
    return convert(handle, 0, room);
  });
}

Result<Value, PdfError> Document::resolve(const Value& value, std::size_t max_items) const {
  Value current = value;
  for (int hop = 0; current.is(Value::Kind::Reference); ++hop) {
    if (hop >= kMaxReferenceHops) {
      return fail(error(PdfErrorKind::Damaged, texts::kReferenceChainTooLong));
    }
    auto next = object(current.as_reference(), max_items);
    if (!next) return fail(next.error());
    current = std::move(next).value();
  }
  return current;
}

Result<std::string, PdfError> Document::stream_data(ObjectRef ref, std::size_t max_bytes) const {
  std::string data;
  if (auto appended = append_stream_data(ref, data, max_bytes); !appended) return fail(appended.error());
  return data;
}

Result<Done, PdfError> Document::append_stream_data(ObjectRef ref, std::string& data, std::size_t max_bytes) const {
  const std::size_t before = data.size();
  auto appended = pipe_stream_data(ref, data, max_bytes);
  if (!appended) data.resize(before);
  return appended;
}

Result<Done, PdfError> Document::append_whole_stream_data(ObjectRef ref, std::string& data,
                                                          std::size_t max_bytes) const {
  // Warnings of the object's own reading (a /Length repaired) come before the count: only those
  // of the decoding tell that it stopped short.
  auto stream = is_stream(ref);
  if (!stream) return fail(stream.error());
  if (!*stream) return fail(error(PdfErrorKind::Damaged, texts::kNotAStream));
  const std::size_t warnings = impl_->qpdf.numWarnings();
  const std::size_t before = data.size();
  bool checked = false;
  auto appended = pipe_stream_data(ref, data, max_bytes, &checked);
  const bool warned = impl_->qpdf.numWarnings() != warnings;
  // One rule for the checksum of Flate data, present and right, whoever inflated it: the plain
  // inflater checks it; after the library, which reads past a wrong one without a word and warns
  // of a missing one as of data cut short, it is looked at here, and named.
  if (appended && !checked) {
    auto fault = guarded([&]() -> Result<std::optional<std::string_view>, PdfError> {
      QPDFObjectHandle handle = impl_->qpdf.getObject(static_cast<int>(ref.number), ref.generation);
      return flate_checksum_fault(handle, max_bytes);
    });
    if (fault && *fault) {
      appended = fail(error(PdfErrorKind::Damaged, **fault));
    } else if (!fault && fault.error().kind == PdfErrorKind::TooLarge) {
      appended = fail(fault.error());
    }
  }
  if (appended && warned) appended = fail(error(PdfErrorKind::Damaged, texts::kStreamDecodedInPart));
  if (!appended) data.resize(before);
  return appended;
}

Result<bool, PdfError> Document::is_stream(ObjectRef ref) const {
  return guarded([&]() -> Result<bool, PdfError> {
    return impl_->qpdf.getObject(static_cast<int>(ref.number), ref.generation).isStream();
  });
}

Result<Done, PdfError> Document::pipe_stream_data(ObjectRef ref, std::string& data, std::size_t max_bytes,
                                                  bool* checksum_checked) const {
  BoundedSink sink(data, max_bytes);
  auto piped = guarded([&]() -> Result<Done, PdfError> {
    QPDFObjectHandle handle = impl_->qpdf.getObject(static_cast<int>(ref.number), ref.generation);
    if (!handle.isStream()) return fail(error(PdfErrorKind::Damaged, texts::kNotAStream));
    switch (append_plain_flate(impl_->qpdf, handle, data, max_bytes)) {
      case PlainFlate::Inflated:
        if (checksum_checked) *checksum_checked = true;
        return Done{};
      case PlainFlate::TooLarge: return fail(error(PdfErrorKind::TooLarge, texts::kDecodedStreamTooLarge));
      case PlainFlate::ToLibrary: break;
    }
    bool filtered = false;
    const bool ok = handle.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true, false);
    if (sink.overflowed()) {
      return fail(error(PdfErrorKind::TooLarge, texts::kDecodedStreamTooLarge));
    }
    // The library gives a stream it failed to decode unfiltered too: a known filter over broken
    // data is no unknown filter.
    if (!ok) return fail(error(PdfErrorKind::Damaged, texts::kStreamUndecodable));
    if (!filtered) return fail(error(PdfErrorKind::Unsupported, texts::kStreamFilterUnsupported));
    return Done{};
  });
  if (sink.overflowed()) {
    return fail(error(PdfErrorKind::TooLarge, texts::kDecodedStreamTooLarge));
  }
  if (!piped) return fail(piped.error());
  return Done{};
}

Result<std::string, PdfError> flate_compress(std::string_view data) {
  return FlateCompressor().compress(data);
}

// zlib's defaults, as the library's own deflate uses them, so that either gives the same bytes.
struct FlateCompressor::State {
  z_stream stream{};
  bool ready = false;
  ~State() {
    if (ready) deflateEnd(&stream);
  }
};

FlateCompressor::FlateCompressor() : state_(std::make_unique<State>()) {}
FlateCompressor::~FlateCompressor() = default;

Result<std::string, PdfError> FlateCompressor::compress(std::string_view data) {
  if (data.size() > std::numeric_limits<uInt>::max() / 2) {
    return fail(error(PdfErrorKind::TooLarge, texts::kStreamTooLarge));
  }
  z_stream& z = state_->stream;
  if (!state_->ready) {
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) {
      return fail(error(PdfErrorKind::TooLarge, texts::kCompressorNotStarted));
    }
    state_->ready = true;
  } else if (deflateReset(&z) != Z_OK) {
    return fail(error(PdfErrorKind::Internal, texts::kCompressorNotRestarted));
  }
  std::string out;
  out.resize(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  if (status != Z_STREAM_END) {
    // The bound holds for one call with all input: anything else is a fault here, and the
    // stream is set up afresh next time.
    deflateEnd(&z);
    state_->ready = false;
    return fail(error(PdfErrorKind::Internal, texts::kCompressionUnfinished));
  }
  out.resize(z.total_out);
  return out;
}

Result<std::string, PdfError> flate_decompress(std::string_view data, std::size_t max_bytes) {
  std::string out;
  BoundedSink sink(out, max_bytes);
  auto result = guarded([&]() -> Result<Done, PdfError> {
    Pl_Flate flate("inflate", &sink, Pl_Flate::a_inflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    flate.finish();
    return Done{};
  });
  if (!result) return fail(result.error());
  return out;
}

}  // namespace tarvix::pdf
