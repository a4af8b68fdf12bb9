// A loaded PDF document: pages, objects, decoded streams, over the one PDF library we use.
// The library's exceptions stop here; callers see values and PdfError, never library types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "pdf/flate.h"
#include "pdf/pdf_error.h"
#include "pdf/value.h"

namespace tarvix::pdf {

// Bounds that keep hostile files from exhausting memory or the stack.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{1} << 30;
inline constexpr std::size_t kMaxStreamBytes = std::size_t{256} << 20;
inline constexpr int kMaxNesting = 64;
inline constexpr int kMaxReferenceHops = 32;
inline constexpr int kMaxPageTreeDepth = 64;
inline constexpr std::size_t kNoItemLimit = static_cast<std::size_t>(-1);

// How much a load reads up front. Listing the pages walks the whole page tree, which costs
// as much as the rest of a load on large files; checking a written copy does not need it.
enum class LoadScope { WithPages, StructureOnly };

// Not safe for use from two threads at once; one job owns one document.
class Document {
 public:
  // Copies the bytes; an encrypted file is opened with the empty user password.
  // With StructureOnly the document has no pages (page_count() is 0).
  static Result<Document, PdfError> load(std::span<const std::uint8_t> bytes,
                                         LoadScope scope = LoadScope::WithPages);
  // As load, reading the bytes where they are: they must outlive the document. For a job that
  // holds a large file for the document's whole life, where a copy costs more than the load.
  static Result<Document, PdfError> load_borrowed(std::span<const std::uint8_t> bytes,
                                                  LoadScope scope = LoadScope::WithPages);
  // Reads `original` followed by `appended` as one file, both in place, without joining them:
  // for checking a revision before the copy that carries it is written.
  static Result<Document, PdfError> load_joined(std::span<const std::uint8_t> original,
                                                std::string_view appended,
                                                LoadScope scope = LoadScope::StructureOnly);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  std::span<const std::uint8_t> bytes() const;
  // Offset of "%PDF-" in the bytes (non-zero when something precedes the header).
  std::size_t header_offset() const;

  // Encryption present (opened with the empty password, or it would not have loaded).
  bool is_protected() const;

  // Whether reading the file takes repairs (a rebuilt cross-reference table, a stream whose
  // /Length runs past its data). Other readers repair in their own way, or not at all, so what is
  // appended to such a file is not read alike everywhere. Told by a pass over the cross-reference
  // entries on the bytes (each points at its object, each stream's length at its end), which
  // builds no object; the objects are read only where the pass cannot tell.
  Result<bool, PdfError> needed_repairs() const;
  // The same question answered by reading every object through the library: slow on a large file.
  Result<bool, PdfError> needed_repairs_reading_every_object() const;

  // The newest trailer (for a cross-reference stream, that stream's dictionary).
  const Value& trailer() const;

  // First object number that no object of the file uses (at least the trailer's /Size).
  std::uint32_t next_object_number() const;

  std::size_t page_count() const;
  Result<ObjectRef, PdfError> page_ref(std::size_t index) const;
  Result<Value, PdfError> page(std::size_t index) const;
  // MediaBox, CropBox, Rotate and Resources may sit on an ancestor in the page tree;
  // null when neither the page nor an ancestor has the key.
  Result<Value, PdfError> inherited_page_attribute(std::size_t index, std::string_view key) const;

  // The object's own value (a missing object is null); nested references stay references.
  // With max_items, an object whose arrays and dictionaries hold more items in all is refused
  // (TooLarge) before it is built: for callers that expect a number or a small array.
  Result<Value, PdfError> object(ObjectRef ref, std::size_t max_items = kNoItemLimit) const;
  // Follows references until a direct value, failing on loops and long chains.
  Result<Value, PdfError> resolve(const Value& value, std::size_t max_items = kNoItemLimit) const;

  // Decoded data of a stream object, refused when it would pass max_bytes.
  Result<std::string, PdfError> stream_data(ObjectRef ref,
                                            std::size_t max_bytes = kMaxStreamBytes) const;
  // The same data appended to `data`, for callers that join several streams: on failure `data`
  // is as it was.
  Result<Done, PdfError> append_stream_data(ObjectRef ref, std::string& data,
                                            std::size_t max_bytes = kMaxStreamBytes) const;
  // The same, for callers that must read the data as every reader does: a stream the library
  // decodes only in part, with a warning (Flate data cut short), fails too, with `data` as it
  // was; so does Flate data whose checksum is missing or wrong, each with its own text.
  Result<Done, PdfError> append_whole_stream_data(ObjectRef ref, std::string& data,
                                                  std::size_t max_bytes = kMaxStreamBytes) const;
  // Whether the object is a stream; false for a missing object.
  Result<bool, PdfError> is_stream(ObjectRef ref) const;

 private:
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  static Result<Document, PdfError> load_impl(std::unique_ptr<Impl> impl, LoadScope scope);
  // `checksum_checked`, when given, is set once the plain inflater has read the data whole and
  // found its zlib checksum right.
  Result<Done, PdfError> pipe_stream_data(ObjectRef ref, std::string& data, std::size_t max_bytes,
                                          bool* checksum_checked = nullptr) const;
  bool read_every_object() const;
  std::unique_ptr<Impl> impl_;
};

// Flate data inflated through the library's own decoder, bounded; used by tests and by readers of
// our own streams.
Result<std::string, PdfError> flate_decompress(std::string_view data,
                                               std::size_t max_bytes = kMaxStreamBytes);

}  // namespace tarvix::pdf
