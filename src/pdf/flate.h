// Flate data, in and out, without the PDF library: the compression of new streams with zlib, and
// the reading of zlib data with libdeflate in one call, never past the bound the caller gives on
// what it inflates to. One checksum rule holds for every reading: Flate data counts as read whole
// only when it ends with its Adler-32 checksum and that checksum is the one of the inflated data;
// a missing or wrong checksum is named as such. What to do when the data is not read here (handing
// it to the library's own decoder, with its repairs) is the caller's choice.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "pdf/pdf_error.h"

namespace tarvix::pdf {

// Flate-compressed bytes for a new stream (zlib format, as /FlateDecode expects).
Result<std::string, PdfError> flate_compress(std::string_view data);

// The same compression for many streams in a row: the compressor's large tables are set up once.
class FlateCompressor {
 public:
  FlateCompressor();
  ~FlateCompressor();
  FlateCompressor(const FlateCompressor&) = delete;
  FlateCompressor& operator=(const FlateCompressor&) = delete;

  // The same bytes as flate_compress(data).
  Result<std::string, PdfError> compress(std::string_view data);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

enum class Inflation {
  Whole,     // inflated cleanly to the last byte of the data, its checksum right
  TooLarge,  // `max_bytes` filled up before the end
  Refused,   // anything else: not zlib data, broken, cut short, followed by more bytes, no memory
};

// Appends `raw`, zlib data, inflated in one call to `data`, which costs a fraction of a chain of
// pipelines. Unless Whole, `data` is as it was.
Inflation append_inflated(std::string_view raw, std::string& data, std::size_t max_bytes);

// What is wrong with the checksum that ends `raw`, zlib data, if anything: absent (the compressed
// data ends without it) or not the one of the data. Nothing to say when `raw` is not plain zlib
// data (deflate, no preset dictionary), or cannot be inflated within `max_bytes`. Throws
// std::bad_alloc when memory for the inflated data runs out.
std::optional<std::string_view> zlib_checksum_fault(std::string_view raw, std::size_t max_bytes);

}  // namespace tarvix::pdf
