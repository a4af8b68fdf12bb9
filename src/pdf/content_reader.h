// The decoded content of pages as one job reads it, stream after stream: bounded for each page and
// for the whole job, each stream that several reads share decoded once.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "base/result.h"
#include "pdf/document.h"
#include "pdf/pdf_error.h"
#include "pdf/value.h"

namespace tarvix::pdf {

// One page's streams together: as much as one stream may decode to. A few small streams listed
// many times can otherwise ask for any amount.
inline constexpr std::size_t kMaxPageContentBytes = kMaxStreamBytes;
// All the page content one job reads, shared streams counted at each read: eight full pages.
inline constexpr std::size_t kMaxJobContentBytes = std::size_t{2} << 30;
// Decoded streams kept for later reads, past which a stream is decoded again when read again.
inline constexpr std::size_t kMaxKeptContentBytes = std::size_t{128} << 20;

// Whole: a stream the library decodes only in part fails (Document::append_whole_stream_data);
// AsTheLibrary: its part is read (Document::append_stream_data).
enum class Decoding { Whole, AsTheLibrary };

// Not safe for use from two threads at once, as the document it reads.
class ContentReader {
 public:
  explicit ContentReader(const Document& document, std::size_t max_page_bytes = kMaxPageContentBytes,
                         std::size_t max_job_bytes = kMaxJobContentBytes,
                         std::size_t max_kept_bytes = kMaxKeptContentBytes, Decoding decoding = Decoding::Whole);
  ContentReader(const ContentReader&) = delete;
  ContentReader& operator=(const ContentReader&) = delete;

  // Tells that the job will read the stream once: a stream told more than once is kept, decoded,
  // from its first read to its last, within max_kept_bytes.
  void expect(ObjectRef ref);

  // Appends the stream's data, decoded as the reader was told, to `page`,
  // which holds what the page's content has read so far. TooLarge, with the text that names the
  // bound, when the page or the job would pass its own; `page` is then as it was, as on any
  // failure.
  Result<Done, PdfError> append(ObjectRef ref, std::string& page);

  // Streams decoded so far, reads from kept data left out.
  std::size_t decodings() const { return decodings_; }

 private:
  struct Known {
    std::size_t reads_left = 0;           // told by expect, not read yet
    std::optional<std::string> kept;      // the decoded data, while reads are left
    std::optional<std::size_t> size;       // decodes to this many bytes
    std::optional<std::size_t> more_than;  // decodes to more bytes than this
    std::optional<PdfError> failure;      // does not decode, whatever the room
  };
  PdfError too_large(std::size_t page_room) const;
  void forget_kept(Known& known);

  const Document& document_;
  std::size_t max_page_;
  std::size_t max_job_;
  std::size_t max_kept_;
  Decoding decoding_;
  std::size_t job_room_;
  std::size_t kept_bytes_ = 0;
  std::size_t decodings_ = 0;
  std::map<ObjectRef, Known> known_;
};

}  // namespace tarvix::pdf
