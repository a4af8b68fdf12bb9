// The object layer over qpdf, the one PDF library this program uses: opening a file (whole, borrowed
// or joined with a revision not yet written), the cross-reference table and the trailer as the
// library reads them, objects turned into our values within bounds on their size and nesting, the
// page list, and stream data piped through the library under a bound on what it decodes to. The
// library's exceptions stop here and become PdfError. What can be told from the bytes alone comes
// from the byte scans (`byte_scans.h`), which this layer feeds with the library's cross-reference
// table; plain Flate data is inflated, and its checksum judged, by `flate.h`.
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

#include <algorithm>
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
#include "pdf/byte_scans.h"
#include "pdf/object_bounds.h"

namespace tarvix::pdf {
namespace {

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

// Whether the stream's data is one /FlateDecode without parameters, as nearly all content is.
bool is_plain_flate(QPDFObjectHandle& stream) {
  QPDFObjectHandle dictionary = stream.getDict();
  if (!dictionary.getKey("/DecodeParms").isNull()) return false;
  QPDFObjectHandle filter = dictionary.getKey("/Filter");
  if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
  return filter.isNameAndEquals("/FlateDecode");
}

// Appends the data of a plain /FlateDecode stream inflated by the Flate reader. Refused, with
// `data` as it was, for any other stream and for data that does not inflate whole and cleanly to
// its last byte: the library then decodes it, with its own repairs, warnings and refusals.
// TooLarge, with `data` as it was, when `max_bytes` filled up before the end: the library would
// write those same bytes first and pass the bound too, after decoding them all again.
Inflation append_plain_flate(QPDF& qpdf, QPDFObjectHandle& stream, std::string& data, std::size_t max_bytes) {
  thread_local std::string raw;
  try {
    if (qpdf.isEncrypted() || !is_plain_flate(stream)) return Inflation::Refused;
    raw.clear();
    BoundedSink raw_sink(raw, kMaxDocumentBytes);
    const std::size_t warnings = qpdf.numWarnings();
    if (!stream.pipeStreamData(&raw_sink, nullptr, 0, qpdf_dl_none, true, false) ||
        qpdf.numWarnings() != warnings) {
      return Inflation::Refused;
    }
  } catch (...) {
    return Inflation::Refused;
  }
  return append_inflated(raw, data, max_bytes);
}

// Whether the stream's data goes through /FlateDecode first, whatever follows: its raw data is
// then zlib data, checksum and all.
bool is_flate_first(QPDFObjectHandle& stream) {
  QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
  if (filter.isArray() && filter.getArrayNItems() > 0) filter = filter.getArrayItem(0);
  return filter.isNameAndEquals("/FlateDecode");
}

// What is wrong with the checksum that ends the zlib data of a stream that /FlateDecode reads
// first, if anything (see zlib_checksum_fault). The library reads past a missing or wrong one
// without a word or with a vague one; every reader draws such a stream, none can tell whether what
// it draws is what was written. Nothing to say when the data is not plain zlib data, or cannot be
// inflated within `max_bytes`: the library's own verdict stands then.
std::optional<std::string_view> flate_checksum_fault(QPDFObjectHandle& stream, std::size_t max_bytes) {
  if (!is_flate_first(stream)) return std::nullopt;
  std::string raw;
  BoundedSink raw_sink(raw, kMaxDocumentBytes);
  if (!stream.pipeStreamData(&raw_sink, nullptr, 0, qpdf_dl_none, true, false)) return std::nullopt;
  return zlib_checksum_fault(raw, max_bytes);
}

// The library's cross-reference table as the byte scans read it.
CrossReferenceTable cross_reference(QPDF& qpdf) {
  const std::map<QPDFObjGen, QPDFXRefEntry>& entries = qpdf.getXRefTable();
  CrossReferenceTable table;
  table.reserve(entries.size());
  for (const auto& [og, entry] : entries) {
    CrossReferenceEntry row{og.getObj(), og.getGen()};
    if (entry.getType() == 1) {
      row.kind = CrossReferenceEntry::Kind::Stored;
      row.offset = entry.getOffset();
    } else if (entry.getType() == 2) {
      row.kind = CrossReferenceEntry::Kind::Packed;
      row.stream = entry.getObjStreamNumber();
    }
    table.push_back(row);
  }
  return table;
}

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

  const CrossReferenceTable table = cross_reference(qpdf);
  std::set<int> streams;
  for (const CrossReferenceEntry& entry : table) {
    if (entry.kind == CrossReferenceEntry::Kind::Packed) streams.insert(entry.stream);
  }
  if (auto counted = count_stored_objects(table, file, header_offset, budget); !counted) return counted;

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
    // Only a stream that says it is an object stream is read as one without a repair.
    QPDFObjectHandle type = dictionary.getKey("/Type");
    std::set<std::size_t>* listed = type.isName() && type.getName() == "/ObjStm" ? &members[number] : nullptr;
    auto packed = count_packed_objects(data, static_cast<std::size_t>(first_offset),
                                       static_cast<std::uint64_t>(n.getIntValue()), budget, listed);
    if (!packed) return packed;
  }
  return Done{};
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
      if (auto pages = pages_on_bytes(cross_reference(d.qpdf), file, d.header_offset, d.trailer, kMaxPageTreeDepth);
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
          entries_point_at_objects(cross_reference(impl_->qpdf), file, impl_->header_offset, impl_->packed_members,
                                   [&](int number, int generation) -> std::optional<std::uint64_t> {
                                     QPDFObjectHandle value = impl_->qpdf.getObject(number, generation);
                                     if (!value.isInteger() || value.getIntValue() < 0) return std::nullopt;
                                     return static_cast<std::uint64_t>(value.getIntValue());
                                   });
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
      case Inflation::Whole:
        if (checksum_checked) *checksum_checked = true;
        return Done{};
      case Inflation::TooLarge: return fail(error(PdfErrorKind::TooLarge, texts::kDecodedStreamTooLarge));
      case Inflation::Refused: break;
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
