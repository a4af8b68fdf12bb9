// Redaction painting: opaque shapes drawn over pages as one revision appended to the document,
// and the exact page-content text those shapes become.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/old_content.h"
#include "cover/shape.h"
#include "base/result.h"
#include "base/internal_texts.h"

namespace tarvix::cover {

using content::StateBalance;

enum class RedactError { Encrypted, InvalidShape, UnsafeContent, UnsafeAnnotation, Other };

struct RedactFailure {
  RedactError kind = RedactError::Other;
  std::string detail;  // for Other: the object model's text or kOriginalRewritten; for
                       // UnsafeContent: the page and what is wrong with its content; for
                       // UnsafeAnnotation: the page, the annotation and why it cannot be covered; for
                       // InvalidShape: which shape lies where no page shows it, or empty
};

std::string_view catalogue_key(RedactError error);
// What a notice shows after the catalogue text (internal_texts.h): kEncrypted, the invalid shape
// text, the unsafe content or annotation text, or the detail itself.
std::string display_text(const RedactFailure& failure);

inline constexpr std::string_view kOriginalRewritten = texts::kOriginalRewritten;
inline constexpr std::size_t kRedactionMargin = 4096;

// Finite numbers, at least half a point wide and high, a readable colour, and for freehand
// an even count of at least six outline numbers.
bool is_valid_shape(const Shape& shape);

// Numbers rounded to 2 decimals, each followed by one space.
void write_number_2dp(std::string& out, double value);
void write_point_2dp(std::string& out, double x, double y);
void write_curve_2dp(std::string& out, double x1, double y1, double x2, double y2, double x3,
                     double y3);

// The outline of one shape followed by nothing (the caller adds the fill operator).
void write_shape_path(std::string& out, const Shape& shape);

// The content that paints the shapes of one page: `restore_count` × "Q", then `beneath` (what
// must lie under the shapes, in the page's default state), then "q", each shape's colour, path
// and "f", then "Q". One "Q" undoes the opening "q" of a well-formed page. With `form`, the name
// of a form of the page's resources that paints the shapes, "q", the form's "Do" and "Q" instead.
std::string shapes_content(std::span<const Shape> shapes, int restore_count = 1, std::string_view beneath = {},
                           std::string_view form = {});

// Net effect of content operators on the graphics-state stack, counted from `start`.
StateBalance graphics_state_balance(std::string_view content, StateBalance start = {});

// The revision that paints the shapes, with every check of the whole job (the copy it makes is
// read back before it is returned): the bytes to append to `bytes`.
Result<std::string, RedactFailure> redaction_revision(std::span<const std::uint8_t> bytes,
                                                      std::span<const Shape> shapes);

// Writes the copy into `out_fd`: the original's bytes as the job read them, then the revision.
// 0, or the errno of what failed.
int write_redacted_copy(std::span<const std::uint8_t> original, std::string_view revision, int out_fd);

// Where the copy made on files failed.
enum class CopyStep { ReadOriginal, WriteCopy, Redact };

struct CopyFailure {
  CopyStep step = CopyStep::Redact;
  int error = 0;             // errno for ReadOriginal and WriteCopy
  RedactFailure redaction;   // for Redact
};

// The job on files: the first `size` bytes of `original` (its size when it was opened) copied by
// the kernel into `out_fd`, the revision made from that copy and appended to it. The copy is
// read through a mapping, which is safe there as it is ours: no other program cuts it short under
// the job, nor writes into it. `out_fd` must be empty and open for reading and writing.
Result<Done, CopyFailure> write_redaction_copy(int original, std::uint64_t size, std::span<const Shape> shapes,
                                               int out_fd);

// The whole job: the bytes of the document with the shapes painted in one appended revision.
Result<std::vector<std::uint8_t>, RedactFailure> draw_redaction_shapes(
    std::span<const std::uint8_t> bytes, std::span<const Shape> shapes);

}  // namespace tarvix::cover
