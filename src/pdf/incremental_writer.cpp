/*
 * Builds one incremental revision of a PDF and appends it after the original bytes.
 * IncrementalUpdate gathers entries in memory: new objects take numbers counting up from the
 * document's next free number, and replacements are matched by object number, with the last one
 * winning. write_revision first runs check_appendable, then writes the entries sorted by
 * reference, recording each object's offset relative to the cross-reference tail's offset base. It
 * then ends with either a classic table and trailer or a cross-reference stream, matching the form
 * of the file's last section, and points /Prev at the old startxref. write() puts the original
 * bytes in front of that text.
 */
#include "pdf/incremental_writer.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <utility>

#include "base/internal_texts.h"
#include "pdf/lexical.h"
#include "pdf/serializer.h"

namespace tarvix::pdf {
namespace {

// Folds each byte into h by an xor followed by a multiply, so every byte of the revision changes
// the result.
std::uint64_t mix(std::uint64_t h, std::string_view data) {
  for (unsigned char c : data) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

// Scrambles x with an add and two xor-shift-multiply rounds, so close inputs such as successive
// clock readings end up far apart in all 64 bits.
std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// A fresh file identifier: unique per revision, derived from its content, time and chance.
std::string new_identifier(std::string_view revision, std::size_t original_size) {
  std::random_device device;
  const auto now = static_cast<std::uint64_t>(
      std::chrono::system_clock::now().time_since_epoch().count());
  // Seeding with the original size makes the same revision text appended to files of different
  // sizes start from different values.
  std::uint64_t a = mix(0xcbf29ce484222325ULL ^ original_size, revision);
  // Only b draws on random_device: two 32-bit draws become the high and low halves of one 64-bit
  // value.
  std::uint64_t b = splitmix(a ^ now ^ (static_cast<std::uint64_t>(device()) << 32 | device()));
  a = splitmix(a + now);
  // The 16-byte identifier holds a's bytes lowest first in bytes 0 to 7, and b's bytes the same
  // way in bytes 8 to 15.
  std::string id(16, '\0');
  for (int i = 0; i < 8; ++i) {
    id[i] = static_cast<char>((a >> (8 * i)) & 0xff);
    id[8 + i] = static_cast<char>((b >> (8 * i)) & 0xff);
  }
  return id;
}

// Writes "N G" with no trailing space; callers append " obj\n" or use it inside values.
void append_ref(std::string& out, ObjectRef ref) {
  out += std::to_string(ref.number);
  out += ' ';
  out += std::to_string(ref.generation);
}

// Consecutive object numbers share one subsection.
std::vector<std::pair<std::uint32_t, std::uint32_t>> subsections(const std::vector<ObjectRef>& refs) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  for (const ObjectRef& ref : refs) {
    // Expects refs sorted by number. For example, numbers 4, 5, 6, 9 give the runs (4,3) and
    // (9,1), while a repeated number opens a new run.
    if (!runs.empty() && runs.back().first + runs.back().second == ref.number) {
      ++runs.back().second;
    } else {
      runs.emplace_back(ref.number, 1);
    }
  }
  return runs;
}

}  // namespace

Result<Done, PdfError> check_appendable(const Document& document) {
  if (document.is_protected()) {
    return fail(PdfError{PdfErrorKind::Encrypted, std::string(texts::kWritingIntoEncrypted)});
  }
  if (auto tail = find_cross_reference_tail(document.bytes()); !tail) return fail(tail.error());
  // The result is either an error of its own or a flag saying whether repairs were needed; both an
  // error and a true flag refuse the document.
  auto repaired = document.needed_repairs();
  if (!repaired) return fail(repaired.error());
  if (*repaired) {
    return fail(PdfError{PdfErrorKind::Damaged, std::string(texts::kReadableOnlyRepaired)});
  }
  return Done{};
}

bool has_original_prefix(std::span<const std::uint8_t> original,
                         std::span<const std::uint8_t> result) {
  return result.size() >= original.size() &&
         std::equal(original.begin(), original.end(), result.begin());
}

// Starting at the document's next free number keeps added objects clear of every number the file
// already uses.
IncrementalUpdate::IncrementalUpdate(const Document& document)
    : document_(document), next_number_(document.next_object_number()) {}

// Matching is by number only, with a linear scan. A replaced entry keeps the position of the first
// put with that number.
void IncrementalUpdate::put(Entry entry) {
  auto same = std::find_if(objects_.begin(), objects_.end(),
                           [&](const Entry& e) { return e.ref.number == entry.ref.number; });
  if (same != objects_.end()) {
    *same = std::move(entry);
  } else {
    objects_.push_back(std::move(entry));
  }
}

ObjectRef IncrementalUpdate::add_object(Value body) {
  // New objects always get generation 0, and the counter moves on even if the same number is later
  // replaced.
  ObjectRef ref{next_number_++, 0};
  put(Entry{ref, std::move(body), false, {}});
  return ref;
}

ObjectRef IncrementalUpdate::add_stream(Value dictionary, std::string data) {
  ObjectRef ref{next_number_++, 0};
  put(Entry{ref, std::move(dictionary), true, std::move(data)});
  return ref;
}

Result<ObjectRef, PdfError> IncrementalUpdate::add_compressed_stream(Value dictionary,
                                                                     std::string_view content) {
  // The same bytes always compress alike; short ones recur (one per changed page, say), and
  // compressing them again would cost more in setting the compressor up than in the work.
  std::string compressed;
  // The map's transparent comparator finds a string_view key without first copying the content
  // into a string.
  if (auto known = small_streams_.find(content); known != small_streams_.end()) {
    compressed = known->second;
  } else {
    auto made = compressor_.compress(content);
    if (!made) return fail(made.error());
    compressed = std::move(made).value();
    // Only contents of up to kSmallStream bytes are remembered, so the cache stays small however
    // many large streams pass through.
    if (content.size() <= kSmallStream) small_streams_.emplace(std::string(content), compressed);
  }
  dictionary.set("Filter", Value::name("FlateDecode"));
  // The data written here carries no predictor, so decode parameters left over from the given
  // dictionary would not match it.
  dictionary.erase("DecodeParms");
  return add_stream(std::move(dictionary), std::move(compressed));
}

void IncrementalUpdate::replace_object(ObjectRef ref, Value body) {
  put(Entry{ref, std::move(body), false, {}});
}

void IncrementalUpdate::replace_stream(ObjectRef ref, Value dictionary, std::string data) {
  put(Entry{ref, std::move(dictionary), true, std::move(data)});
}

Result<std::vector<std::uint8_t>, PdfError> IncrementalUpdate::write(std::size_t reserve_margin,
                                                                     WrittenPositions* positions) const {
  auto revision = write_revision(positions);
  if (!revision) return fail(revision.error());
  const std::span<const std::uint8_t> original = document_.bytes();
  std::vector<std::uint8_t> out;
  // Reserving the original size plus the larger of the margin and the revision means the buffer is
  // allocated once before the original bytes are copied in.
  out.reserve(original.size() + std::max(reserve_margin, revision->size()));
  out.assign(original.begin(), original.end());
  out.insert(out.end(), revision->begin(), revision->end());
  return out;
}

Result<std::string, PdfError> IncrementalUpdate::write_revision() const { return write_revision(nullptr); }

Result<std::string, PdfError> IncrementalUpdate::write_revision(WrittenPositions* positions) const {
  // Each call repeats the full check, including reading every object; the tail is then found again
  // for its offsets.
  if (auto appendable = check_appendable(document_); !appendable) return fail(appendable.error());
  const std::span<const std::uint8_t> original = document_.bytes();
  auto tail = find_cross_reference_tail(original);
  if (!tail) return fail(tail.error());
  const std::size_t base = tail->offset_base;
  const Value& trailer = document_.trailer();

  std::vector<const Entry*> sorted;
  sorted.reserve(objects_.size());
  for (const Entry& e : objects_) sorted.push_back(&e);
  // The sort works on pointers, so objects_ stays untouched in this const method while references
  // come out in ascending order for the subsections.
  std::sort(sorted.begin(), sorted.end(),
            [](const Entry* a, const Entry* b) { return a->ref < b->ref; });

  std::string revision;
  // The newline makes the first "N G obj" start on a line of its own. It counts in later offsets,
  // because they add revision.size() to the original size.
  if (!original.empty() && original.back() != '\n' && original.back() != '\r') revision += '\n';
  const std::size_t start = original.size();

  std::vector<ObjectRef> refs;
  std::vector<std::uint64_t> offsets;
  std::uint32_t size = document_.next_object_number();
  for (const Entry* e : sorted) {
    refs.push_back(e->ref);
    // Offsets are relative to the offset base. For example, with a 1000-byte original ending
    // without a newline and a base of 0, the first object lands at 1001. The positions map instead
    // receives absolute offsets.
    offsets.push_back(start + revision.size() - base);
    if (positions) (*positions)[e->ref] = start + revision.size();
    // /Size must cover the highest number written, including replacements beyond the document's
    // count.
    size = std::max(size, e->ref.number + 1);
    append_ref(revision, e->ref);
    revision += " obj\n";
    if (e->is_stream) {
      Value dictionary = Value::stream(e->body.entries());
      // /Length always comes from the data actually written, replacing any length in the given
      // dictionary.
      dictionary.set("Length", Value::integer(static_cast<std::int64_t>(e->data.size())));
      append_value(revision, dictionary);
      revision += "\nstream\n";
      revision += e->data;
      revision += "\nendstream";
    } else {
      append_value(revision, e->body);
    }
    revision += "\nendobj\n";
  }

  std::string first_id;
  if (const Value* id = trailer.find("ID");
      id != nullptr && id->is(Value::Kind::Array) && !id->items().empty() &&
      id->items()[0].is(Value::Kind::String)) {
    // The first identifier is kept from the old trailer when it is an array starting with a
    // string; otherwise both halves are the new one.
    first_id = id->items()[0].text();
  }
  const std::string second_id = new_identifier(revision, original.size());
  if (first_id.empty()) first_id = second_id;

  // Entries shared by a trailer and a cross-reference stream's dictionary.
  auto common_entries = [&](std::string& out, std::uint32_t declared_size) {
    out += " /Size ";
    out += std::to_string(declared_size);
    out += " /Root ";
    append_value(out, *trailer.find("Root"));
    if (const Value* info = trailer.find("Info")) {
      out += " /Info ";
      append_value(out, *info);
    }
    out += " /ID [";
    append_hex_string(out, first_id);
    append_hex_string(out, second_id);
    out += "] /Prev ";
    // /Prev is the startxref value found in the file, which is the old section's own offset.
    out += std::to_string(tail->startxref);
  };

  std::uint64_t section_offset = start + revision.size() - base;
  if (tail->form == CrossReferenceForm::Table) {
    revision += "xref\n";
    std::size_t i = 0;
    for (const auto& [first, count] : subsections(refs)) {
      revision += std::to_string(first) + ' ' + std::to_string(count) + '\n';
      // i walks refs and offsets in step with the runs, since the runs were built from these same
      // sorted refs.
      for (std::uint32_t k = 0; k < count; ++k, ++i) {
        append_padded_integer(revision, offsets[i], 10);
        revision += ' ';
        append_padded_integer(revision, refs[i].generation, 5);
        // Each entry is a 10-digit offset, a space, a 5-digit generation and " n \n": 20 bytes as
        // long as the numbers fit their widths.
        revision += " n \n";
      }
    }
    revision += "trailer\n<<";
    common_entries(revision, size);
    revision += " >>\n";
  } else {
    // The cross-reference stream is an object of this revision too and lists itself.
    const ObjectRef self{size, 0};
    refs.push_back(self);
    offsets.push_back(section_offset);
    // Offsets take 4 bytes unless the section itself lies beyond 32 bits. Every entry is uniform,
    // and the section's offset is the largest of them.
    const int offset_width = section_offset > 0xffffffffULL ? 8 : 4;
    std::string data;
    for (std::size_t k = 0; k < refs.size(); ++k) {
      // Each type 1 entry is written big-endian. For example, offset 0x1234 with width 4 and
      // generation 0 gives 01 00 00 12 34 00 00. The stream is written without a filter.
      data += '\x01';
      for (int b = offset_width - 1; b >= 0; --b) {
        data += static_cast<char>((offsets[k] >> (8 * b)) & 0xff);
      }
      data += static_cast<char>((refs[k].generation >> 8) & 0xff);
      data += static_cast<char>(refs[k].generation & 0xff);
    }
    append_ref(revision, self);
    revision += " obj\n<< /Type /XRef";
    common_entries(revision, size + 1);
    revision += " /W [1 " + std::to_string(offset_width) + " 2] /Index [";
    bool first = true;
    // The stream's own number is the old size, so it either extends the last run or opens a run of
    // its own in /Index.
    for (const auto& [from, count] : subsections(refs)) {
      if (!first) revision += ' ';
      first = false;
      revision += std::to_string(from) + ' ' + std::to_string(count);
    }
    revision += "] /Length " + std::to_string(data.size()) + " >>\nstream\n";
    revision += data;
    revision += "\nendstream\nendobj\n";
  }
  revision += "startxref\n" + std::to_string(section_offset) + "\n%%EOF\n";
  return revision;
}

Result<Done, std::string> check_original_prefix(std::span<const std::uint8_t> original,
                                                std::span<const std::uint8_t> result) {
  // Runs the same test as has_original_prefix, but reports a failure as text instead of a bool.
  if (result.size() < original.size() || !std::equal(original.begin(), original.end(), result.begin())) {
    return fail(std::string(texts::kOriginalRewritten));
  }
  return Done{};
}

}  // namespace tarvix::pdf
