/*
 * Appends decoded stream data to a page's content under a bound for the page and one for the whole
 * job, remembering in known_ what each stream turned out to be. expect counts the reads announced
 * for a stream, and append spends one: it serves a kept decoded copy when there is one, and drops
 * it after the last announced read. A known size, a known overflow or a known failure lets a later
 * read be refused without decoding again.
 */
#include "pdf/content_reader.h"

#include <algorithm>
#include <utility>

#include "base/internal_texts.h"

namespace tarvix::pdf {

ContentReader::ContentReader(const Document& document, std::size_t max_page_bytes, std::size_t max_job_bytes,
                             std::size_t max_kept_bytes, Decoding decoding)
    : document_(document),
      max_page_(max_page_bytes),
      max_job_(max_job_bytes),
      max_kept_(max_kept_bytes),
      decoding_(decoding),
      job_room_(max_job_bytes) {}

void ContentReader::expect(ObjectRef ref) { ++known_[ref].reads_left; }

PdfError ContentReader::too_large(std::size_t page_room) const {
  // The page bound is named when the page's room is the smaller one; otherwise the job's bound is
  // named.
  return PdfError{PdfErrorKind::TooLarge, page_room <= job_room_ ? texts::page_content_too_large_text(max_page_)
                                                                  : texts::job_content_too_large_text(max_job_)};
}

void ContentReader::forget_kept(Known& known) {
  if (!known.kept) return;
  kept_bytes_ -= known.kept->size();
  known.kept.reset();
}

Result<Done, PdfError> ContentReader::append(ObjectRef ref, std::string& page) {
  Known& known = known_[ref];
  if (known.reads_left > 0) --known.reads_left;
  if (known.failure) return fail(*known.failure);
  // A page already at or past max_page_ gets zero room instead of wrapping.
  const std::size_t page_room = page.size() < max_page_ ? max_page_ - page.size() : 0;
  const std::size_t room = std::min(page_room, job_room_);
  if (known.kept) {
    const bool fits = known.kept->size() <= room;
    if (fits) {
      page += *known.kept;
      job_room_ -= known.kept->size();
    }
    // Dropped after the last announced read even when it did not fit, so other streams get the
    // kept room.
    if (known.reads_left == 0) forget_kept(known);
    if (!fits) return fail(too_large(page_room));
    return Done{};
  }
  // A stream that overflowed 100 bytes of room needs 101 or more, so a later room of exactly 100
  // is refused too.
  if ((known.size && *known.size > room) || (known.more_than && *known.more_than >= room)) {
    return fail(too_large(page_room));
  }

  const std::size_t before = page.size();
  ++decodings_;
  auto appended = decoding_ == Decoding::Whole ? document_.append_whole_stream_data(ref, page, room)
                                               : document_.append_stream_data(ref, page, room);
  if (!appended) {
    if (appended.error().kind != PdfErrorKind::TooLarge) {
      known.failure = appended.error();
      return fail(appended.error());
    }
    // The work spent before the bound counts too: many distinct streams each just too large
    // for the page would otherwise cost the job without end.
    known.more_than = room;
    const PdfError refusal = too_large(page_room);
    job_room_ -= room;
    return fail(refusal);
  }
  const std::size_t size = page.size() - before;
  known.size = size;
  job_room_ -= size;
  // kept_bytes_ never passes max_kept_, so this difference cannot wrap.
  if (known.reads_left > 0 && size <= max_kept_ - kept_bytes_) {
    known.kept.emplace(page, before, size);
    kept_bytes_ += size;
  }
  return Done{};
}

}  // namespace tarvix::pdf
