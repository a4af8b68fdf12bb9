// Appends one revision to a PDF: new and changed objects after the untouched original bytes,
// then a cross-reference section of the same form as the file's last one, pointing back to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "pdf/byte_scans.h"
#include "pdf/document.h"
#include "pdf/pdf_error.h"
#include "pdf/value.h"

namespace tarvix::pdf {

// Nothing when a revision can be appended to the document; else what write_revision() would refuse
// it for: encryption, a last cross-reference section that is not where startxref points, or a
// file readable only after repairs. For a job to refuse a document before anyone works on it.
// Reads every object of the document once.
Result<Done, PdfError> check_appendable(const Document& document);

// True when `result` begins with every byte of `original`.
bool has_original_prefix(std::span<const std::uint8_t> original,
                         std::span<const std::uint8_t> result);

// Collects the objects of one revision. The document must outlive the update.
class IncrementalUpdate {
 public:
  explicit IncrementalUpdate(const Document& document);

  // New objects take the next free object numbers, in the order they are added.
  ObjectRef add_object(Value body);
  // `dictionary` may be a dictionary or stream value; /Length is set from `data`.
  ObjectRef add_stream(Value dictionary, std::string data);
  // Compresses `content` with Flate and sets /Filter /FlateDecode.
  Result<ObjectRef, PdfError> add_compressed_stream(Value dictionary, std::string_view content);

  // Replaces an existing object (same number and generation) in the new revision.
  void replace_object(ObjectRef ref, Value body);
  void replace_stream(ObjectRef ref, Value dictionary, std::string data);

  std::size_t object_count() const { return objects_.size(); }

  // Where each object of the revision begins ("N G obj") in what write() returned.
  using WrittenPositions = std::map<ObjectRef, std::size_t>;

  // Original bytes followed by the revision. `reserve_margin` sizes the buffer up front.
  // Encrypted documents are refused: new objects there would have to be encrypted too.
  // `positions`, when given, receives where each object was written.
  Result<std::vector<std::uint8_t>, PdfError> write(std::size_t reserve_margin = 4096,
                                                    WrittenPositions* positions = nullptr) const;
  // Only what write() puts after the original bytes, under the same refusals: for a copy whose
  // original part is copied file to file.
  Result<std::string, PdfError> write_revision() const;

 private:
  Result<std::string, PdfError> write_revision(WrittenPositions* positions) const;
  struct Entry {
    ObjectRef ref;
    Value body;
    bool is_stream = false;
    std::string data;
  };
  void put(Entry entry);

  static constexpr std::size_t kSmallStream = 64;

  const Document& document_;
  FlateCompressor compressor_;
  std::map<std::string, std::string, std::less<>> small_streams_;  // content → compressed
  std::uint32_t next_number_;
  std::vector<Entry> objects_;
};

// An incremental update keeps every byte before it: true when `result` begins with every byte of
// `original`; else the text that the original was rewritten.
Result<Done, std::string> check_original_prefix(std::span<const std::uint8_t> original,
                                                std::span<const std::uint8_t> result);

}  // namespace tarvix::pdf
