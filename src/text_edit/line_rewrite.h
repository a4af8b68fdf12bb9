// Rewriting one line of a page: the new text in the line's own font or as outlines under an
// invisible text layer, wrapped in edit markers, with the text state after the line put back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_operation.h"
#include "content/page_fonts.h"
#include "content/text_lines.h"
#include "base/result.h"
#include "text_edit/text_edit_session.h"

namespace tarvix::text_edit {

// Two upper-case hexadecimal digits per byte.
std::string hex_encode(std::string_view bytes);

// Text (UTF-8) → the smallest code of the font showing exactly that text.
using ReverseCodeMap = std::map<std::string, std::uint32_t, std::less<>>;
ReverseCodeMap reverse_code_map(const content::PageFont& font);

// The code whose text is exactly `count` characters from `position`; none past the end.
std::optional<std::uint32_t> lookup_code_sequence(std::u32string_view characters, std::size_t position,
                                                  std::size_t count, const ReverseCodeMap& codes);

// One element of a text encoded in a font: a code, or a space the font cannot show.
struct EncodedElement {
  bool gap = false;
  std::uint32_t code = 0;
  friend bool operator==(const EncodedElement&, const EncodedElement&) = default;
};

// Longest sequences first (up to three characters); none when some character has no code.
std::optional<std::vector<EncodedElement>> encode_text(std::u32string_view characters, const ReverseCodeMap& codes);

// Text that only a shaping engine draws correctly (right-to-left or joining scripts): written with
// a font's own codes, one after another from the left, it would come out reversed or unjoined.
bool needs_shaping(std::u32string_view characters);

// Lines of right-to-left or joining scripts are stored as glyphs in drawing order, often one show
// per contextual form: their text is not the text a user would type over, so they stay locked.
// Lines written by an earlier edit keep their state: their text is stored as typed.
void lock_unshapable_lines(std::vector<content::TextLine>& lines);

// On a page whose content some reader reads otherwise (an unknown or glued operator, a number
// read two ways, a state left open) an edit may be written where a reader never draws it: every
// line stays locked.
void lock_lines_of_misread_content(std::vector<content::TextLine>& lines, std::string_view content);

struct LineBody {
  std::string text;
  double width = 0;  // in the line's text space
  bool outlines = false;
};

// The line drawn with the font's codes: "[<...> -gap <...>] TJ" and a line feed.
LineBody code_body(const std::vector<EncodedElement>& elements, const content::PageFont& font,
                   const content::TextState& start);

// The line drawn as filled outlines of `family`, with the invisible text layer over it. None when
// the family cannot be opened or the text cannot be drawn.
std::optional<LineBody> outline_body(std::string_view text, const content::PageFont& font,
                                     const content::TextState& start, const content::Matrix& start_matrix,
                                     const fonts::FontCatalog* catalog, std::string_view language);

// "%Tarvix-texte width hex", the body, "%Tarvix-fin".
std::string edit_block(double width, std::string_view text, std::string_view body);

// What the replaced operations left behind that the block does not: font, spacing, scale,
// leading, rise, render mode, and the text matrix and pen when the line did not end its text object.
std::string state_restoration(const content::TextLine& line);

struct RewrittenContent {
  std::string content;
  bool outlines = false;
};

// The page content with the line replaced; Locked or NoFont when it cannot be.
Result<RewrittenContent, TextEditError> rewrite_line_in_content(std::string_view content, std::size_t index,
                                                                std::string_view text, const content::PageFonts& fonts,
                                                                const fonts::FontCatalog* catalog,
                                                                std::string_view language);

// Rewrites the line and records the page's previous edit for undo; nothing changes on failure.
Result<Done, TextEditError> rewrite_text_line(TextEditSession& session, std::uint32_t page, std::uint64_t index,
                                              std::string_view text, std::string_view language);

}  // namespace tarvix::text_edit
