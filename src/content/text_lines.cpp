#include "content/text_lines.h"

#include <cmath>
#include <limits>
#include <utility>

#include "base/hex_digits.h"
#include "content/content_token.h"
#include "fonts/invisible_text_font.h"
#include "pdf/lexical.h"

namespace tarvix::content {

namespace {

struct ColourTexts {
  std::string space;   // the last fill colour-space operator
  std::string colour;  // the last fill colour operator
};

struct SavedState {
  TextState state;
  ColourTexts colours;
  Matrix ctm;
};

struct LineInProgress {
  TextLine line;
  double width = 0;
  bool all_mapped = true;
  bool base_editable = true;
  ColourTexts colours;
  Matrix ctm;
};

struct EditMarker {
  std::string text;
  double width = 0;
  std::size_t op = 0;
};

// The walk as it stood at a start marker: where reading the block as ordinary content begins.
struct WalkSnapshot {
  TextState state;
  ColourTexts colours;
  Matrix ctm;
  Matrix tm;
  Matrix tlm;
  bool in_text = false;
  bool unsound = false;
  std::vector<SavedState> stack;
  std::optional<LineInProgress> line;
  std::size_t output_size = 0;
};

// A start marker waiting for its end, with what is needed to decide what the block was.
struct OpenBlock {
  EditMarker marker;
  WalkSnapshot before;
  std::vector<std::pair<std::size_t, ContentOperation>> operations;  // after the marker, with their indexes
  std::string drawn;     // the text the body's shows draw
  bool readable = true;  // every code shown had a text
};

struct Run {
  std::string text;
  double advance = 0;
  bool mapped = true;
  bool sound = true;  // every number that moved the pen was finite
};

std::optional<double> finite_number(const ContentToken& token) {
  if (!token.is(TokenKind::Number)) return std::nullopt;
  const double value = token.as_number();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::int64_t saturating_int(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

bool is_unicode_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// The texts here are valid UTF-8 (built from code maps and checked marker bytes).
bool has_visible_character(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) cp = cp << 6 | (text[i + k] & 0x3F);
    if (!is_unicode_white_space(cp)) return true;
    i += length;
  }
  return false;
}


// "{width} {hex}" exactly as the rewrite writes it, the hex text being UTF-8; none for anything
// else, which is then an ordinary comment.
std::optional<EditMarker> read_edit_marker(std::string_view rest, std::size_t op) {
  const std::size_t space = rest.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view width_text = rest.substr(0, space);
  const std::string_view hex = rest.substr(space + 1);
  if (!is_plain_number(width_text) || hex.size() % 2 != 0) return std::nullopt;
  const std::optional<double> width = parse_content_number(width_text);
  if (!width || !std::isfinite(*width)) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_value(hex[i]);
    const int low = hex_value(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  if (valid_utf8(bytes) != bytes) return std::nullopt;
  return EditMarker{std::move(bytes), *width, op};
}

// What an operation does to the graphics state, kept per operation while a page is read.
// StateChange: colour and the other graphics-state operators; they end an ordinary line, so only
// an edit block's body can hold one.
enum class StackEffect : std::uint8_t { None, Save, Restore, Transform, StateChange };

StackEffect stack_effect(std::string_view op) {
  if (op == "q") return StackEffect::Save;
  if (op == "Q") return StackEffect::Restore;
  if (op == "cm") return StackEffect::Transform;
  // Colour operators (fill and stroke) and the other graphics-state operators; every operation of
  // a page passes here, so by length first.
  switch (op.size()) {
    case 1:
      return std::string_view("gGkKwJjMdi").find(op[0]) != std::string_view::npos ? StackEffect::StateChange
                                                                                  : StackEffect::None;
    case 2:
      return op == "rg" || op == "RG" || op == "cs" || op == "CS" || op == "sc" || op == "SC" || op == "ri" ||
                     op == "gs"
                 ? StackEffect::StateChange
                 : StackEffect::None;
    case 3:
      return op == "scn" || op == "SCN" ? StackEffect::StateChange : StackEffect::None;
    default:
      return StackEffect::None;
  }
}

// Removing a line's operations must not change the graphics state of what follows it: a "cm",
// a colour or another state operator outside a q/Q pair, or an unmatched "q" or "Q", among them
// would be lost with the line.
bool span_keeps_graphics_state(const std::vector<StackEffect>& effects, std::size_t first, std::size_t last) {
  std::size_t depth = 0;
  for (std::size_t i = first; i <= last && i < effects.size(); ++i) {
    const StackEffect effect = effects[i];
    if (effect == StackEffect::Save) {
      ++depth;
    } else if (effect == StackEffect::Restore) {
      if (depth == 0) return false;
      --depth;
    } else if ((effect == StackEffect::Transform || effect == StackEffect::StateChange) && depth == 0) {
      return false;
    }
  }
  return depth == 0;
}

bool is_start_marker(const ContentOperation& operation) {
  return operation.operator_name == "%" && !operation.operands.empty() &&
         operation.operands[0].bytes().starts_with(kEditStartMarker);
}

// A block longer than this is not one the rewrite wrote (an outline body holds a few path
// operations per glyph); it is read as ordinary content rather than held in memory.
constexpr std::size_t kMaxBlockOperations = std::size_t{1} << 18;

class TextLineBuilder {
 public:
  TextLineBuilder(std::string_view content, const PageFontRefs& fonts) : content_(content), fonts_(fonts) {}

  // The operations in content order, one call each.
  void add(const ContentOperation& operation) {
    const std::size_t i = effects_.size();
    effects_.push_back(stack_effect(operation.operator_name));
    if (block_ && (is_start_marker(operation) || block_->operations.size() >= kMaxBlockOperations)) {
      read_block_as_content();
    }
    if (block_) block_->operations.emplace_back(i, operation);
    visit(i, operation);
  }

  std::vector<TextLine> finish() {
    if (block_) read_block_as_content();  // a start marker without its end
    close_line(false);
    return std::move(output_);
  }

 private:
  const PageFont* font_named(std::string_view resource) const {
    const auto found = fonts_.find(resource);
    return found == fonts_.end() ? nullptr : found->second;
  }

  void visit(std::size_t i, const ContentOperation& operation) {
    // A view: each comparison below is then a length check and a few bytes, not a strlen and a call.
    const std::string_view op = operation.operator_name;
    const auto& operands = operation.operands;
    if (op == "q") {
      stack_.push_back({state_, colours_, ctm_});
    } else if (op == "Q") {
      if (!stack_.empty()) {
        state_ = std::move(stack_.back().state);
        colours_ = std::move(stack_.back().colours);
        ctm_ = stack_.back().ctm;
        stack_.pop_back();
      }
    } else if (op == "BT") {
      in_text_ = true;
      tm_ = tlm_ = Matrix::identity();
    } else if (op == "ET") {
      if (!block_) close_line(true);
      in_text_ = false;
    } else if (op == "cm") {
      if (auto m = matrix_operand(operands)) ctm_ = multiply_matrices(*m, ctm_);
    } else if (op == "Tc" || op == "Tw" || op == "TL" || op == "Ts" || op == "Tz") {
      set_number_field(op, operands);
    } else if (op == "Tr") {
      if (!operands.empty() && operands[0].is(TokenKind::Number)) {
        state_.render_mode = saturating_int(operands[0].as_number());
      }
    } else if (op == "Tf") {
      if (operands.size() >= 2 && operands[0].is(TokenKind::Name) && operands[1].is(TokenKind::Number)) {
        if (auto size = finite_number(operands[1])) {
          state_.font_resource = std::string(operands[0].bytes());
          state_.size = *size;
        } else {
          unsound_ = true;
        }
      }
    } else if (op == "Tm") {
      if (auto m = matrix_operand(operands)) tm_ = tlm_ = *m;
    } else if (op == "Td" || op == "TD") {
      move_text_line(op == "TD", operands);
    } else if (op == "T*") {
      next_line();
    } else if (op == "Tj" || op == "TJ") {
      if (in_text_) {
        show(i, operation, {});
      } else {
        other_operator();
      }
    } else if (op == "'") {
      if (in_text_) {
        next_line();
        show(i, operation, "T*\n");
      } else {
        other_operator();
      }
    } else if (op == "\"") {
      if (in_text_) {
        show(i, operation, spacing_prefix(operands));
      } else {
        other_operator();
      }
    } else if (op == "%") {
      comment(i, operation);
    } else if (op == "g" || op == "k" || op == "rg" || op == "cs" || op == "sc" || op == "scn") {
      if (block_) return;
      const std::string source = valid_utf8(
          content_.substr(operation.span_start, operation.span_end - operation.span_start));
      if (op == "cs") {
        colours_.space = source;
        colours_.colour.clear();
      } else if (op == "sc" || op == "scn") {
        colours_.colour = source;
      } else {
        colours_.space.clear();
        colours_.colour = source;
      }
      close_line(false);
    } else {
      other_operator();
    }
  }

  void other_operator() {
    if (!block_) close_line(false);
  }

  // Six numbers; a non-finite one leaves the matrix unchanged and the page unsound for editing.
  std::optional<Matrix> matrix_operand(const std::vector<ContentToken>& operands) {
    if (operands.size() != 6) return std::nullopt;
    double values[6];
    for (std::size_t k = 0; k < 6; ++k) {
      if (!operands[k].is(TokenKind::Number)) return std::nullopt;
      values[k] = operands[k].as_number();
      if (!std::isfinite(values[k])) {
        unsound_ = true;
        return std::nullopt;
      }
    }
    return Matrix{values[0], values[1], values[2], values[3], values[4], values[5]};
  }

  void set_number_field(std::string_view op, const std::vector<ContentToken>& operands) {
    if (operands.empty() || !operands[0].is(TokenKind::Number)) return;
    const std::optional<double> value = finite_number(operands[0]);
    if (!value) {
      unsound_ = true;
      return;
    }
    if (op == "Tc") {
      state_.char_spacing = *value;
    } else if (op == "Tw") {
      state_.word_spacing = *value;
    } else if (op == "TL") {
      state_.leading = *value;
    } else if (op == "Ts") {
      state_.rise = *value;
    } else {
      state_.horizontal_scale = *value / 100;
    }
  }

  void move_text_line(bool sets_leading, const std::vector<ContentToken>& operands) {
    if (operands.size() != 2 || !operands[0].is(TokenKind::Number) || !operands[1].is(TokenKind::Number)) return;
    const std::optional<double> tx = finite_number(operands[0]);
    const std::optional<double> ty = finite_number(operands[1]);
    if (!tx || !ty) {
      unsound_ = true;
      return;
    }
    if (sets_leading) state_.leading = -*ty;
    tlm_ = multiply_matrices(Matrix::translation(*tx, *ty), tlm_);
    tm_ = tlm_;
  }

  void next_line() {
    tlm_ = multiply_matrices(Matrix::translation(0, -state_.leading), tlm_);
    tm_ = tlm_;
  }

  std::string spacing_prefix(const std::vector<ContentToken>& operands) {
    std::string prefix;
    if (operands.size() >= 2 && operands[0].is(TokenKind::Number) && operands[1].is(TokenKind::Number)) {
      const std::optional<double> aw = finite_number(operands[0]);
      const std::optional<double> ac = finite_number(operands[1]);
      if (aw && ac) {
        state_.word_spacing = *aw;
        state_.char_spacing = *ac;
        prefix = pdf::format_number(*aw) + " Tw " + pdf::format_number(*ac) + " Tc ";
      } else {
        unsound_ = true;
      }
    }
    next_line();
    return prefix + "T*\n";
  }

  // One shown code: its text and its advance.
  void add_code(Run& run, const PageFont& font, std::uint32_t code, double size, double scale) const {
    if (auto found = font.code_map.find(code); found != font.code_map.end()) {
      run.text += found->second;
    } else {
      append_utf8(run.text, 0xFFFD);
      run.mapped = false;
    }
    const double spacing = !font.two_byte && code == 32 ? state_.word_spacing : 0.0;
    run.advance += (glyph_width(font, code) / 1000 * size + state_.char_spacing + spacing) * scale;
  }

  // A shown string or a TJ adjustment; the codes are string_codes' (bytes, or big-endian pairs
  // whose odd last byte is a high byte), read in place.
  void add_element(Run& run, const PageFont& font, const ContentToken& element, double size, double scale) const {
    if (element.is(TokenKind::Number)) {
      const double n = element.as_number();
      if (n < -200 && !run.text.empty() && run.text.back() != ' ') run.text.push_back(' ');
      run.advance -= n / 1000 * size * scale;
    } else if (element.is(TokenKind::String)) {
      const std::string_view bytes = element.bytes();
      if (!font.two_byte) {
        for (const char byte : bytes) add_code(run, font, static_cast<unsigned char>(byte), size, scale);
        return;
      }
      for (std::size_t k = 0; k < bytes.size(); k += 2) {
        const std::uint32_t high = static_cast<unsigned char>(bytes[k]);
        const std::uint32_t low = k + 1 < bytes.size() ? static_cast<unsigned char>(bytes[k + 1]) : 0;
        add_code(run, font, high << 8 | low, size, scale);
      }
    }
  }

  Run decode_run(const ContentOperation& operation, const PageFont& font) const {
    Run run;
    const double size = state_.size;
    const double scale = state_.horizontal_scale;
    if (!operation.operands.empty()) {
      const ContentToken& last = operation.operands.back();
      if (std::string_view(operation.operator_name) == "TJ" && last.is(TokenKind::Array)) {
        for (const ContentToken& element : last.elements()) add_element(run, font, element, size, scale);
      } else {
        add_element(run, font, last, size, scale);
      }
    }
    if (!std::isfinite(run.advance)) {
      // The pen would leave the page's number range; the run stays where it began.
      run.advance = 0;
      run.sound = false;
    }
    return run;
  }

  void show(std::size_t i, const ContentOperation& operation, std::string prefix) {
    const PageFont* font_entry = font_named(state_.font_resource);
    if (block_) note_block_text(operation, font_entry);
    if (font_entry == nullptr) {
      if (!block_) close_line(false);
      return;
    }
    const PageFont& font = *font_entry;
    Run run = decode_run(operation, font);
    const Matrix run_matrix = tm_;
    tm_ = multiply_matrices(Matrix::translation(run.advance, 0), tm_);
    if (block_) return;

    if (std::string_view(operation.operator_name) == "TJ" && run.text.empty()) {
      if (line_) {
        line_->line.last_op = i;
        line_->line.end_line_matrix = tlm_;
        line_->line.end_matrix = tm_;
        if (!run.sound || unsound_) line_->base_editable = false;
      }
      return;
    }

    std::optional<double> gap;
    if (line_) gap = continues_line(line_start(*line_), show_context(), run_matrix);
    if (gap) {
      LineInProgress& current = *line_;
      if (needs_seam_space(*gap, state_.size, current.line.text, run.text)) current.line.text.push_back(' ');
      current.line.text += run.text;
      current.all_mapped = current.all_mapped && run.mapped;
      current.width = local_x_of_point(current.line.start_matrix, tm_.e, tm_.f);
      if (!run.sound || unsound_) current.base_editable = false;
    } else {
      close_line(false);
      line_ = start_text_line(i, font, run_matrix, false);
      line_->line.text = std::move(run.text);
      line_->line.text_prefix = std::move(prefix);
      line_->width = run.advance;
      line_->all_mapped = run.mapped;
      if (!run.sound) line_->base_editable = false;
    }
    LineInProgress& current = *line_;
    current.line.last_op = i;
    current.line.end_state = state_;
    current.line.end_line_matrix = tlm_;
    current.line.end_matrix = tm_;
    update_box(current);
  }

  ShowContext show_context() const {
    return ShowContext{state_.font_resource, state_.size, state_.horizontal_scale, state_.rise,
                       state_.render_mode, colours_.space, colours_.colour, ctm_};
  }

  static LineStart line_start(const LineInProgress& line) {
    const TextState& start = line.line.start_state;
    return LineStart{ShowContext{start.font_resource, start.size, start.horizontal_scale, start.rise,
                                 start.render_mode, line.colours.space, line.colours.colour, line.ctm},
                     line.line.start_matrix, line.width, line.line.in_block};
  }

  void update_box(LineInProgress& current) const {
    FontExtent extent;
    if (const PageFont* font = font_named(current.line.start_state.font_resource)) {
      extent = FontExtent{font->ascent, font->descent};
    }
    const TextState& start = current.line.start_state;
    const LineBox box = text_line_bounds(current.line.start_matrix, current.ctm, current.width, start.size,
                                         start.rise, extent);
    current.line.left = box.left;
    current.line.bottom = box.bottom;
    current.line.right = box.right;
    current.line.top = box.top;
  }

  std::optional<LineInProgress> start_text_line(std::size_t i, const PageFont& font, const Matrix& matrix,
                                                bool in_block) const {
    LineInProgress started;
    TextLine& line = started.line;
    const std::size_t bar = font.label.find('|');
    line.font = font.label.substr(0, bar);
    line.family = family_of_font_label(font.label);
    line.font_resource = state_.font_resource;
    line.start_state = line.end_state = state_;
    line.first_op = line.last_op = i;
    line.start_matrix = line.end_line_matrix = line.end_matrix = matrix;
    line.in_block = line.edited = in_block;
    line.size = line_size(state_.size, matrix, ctm_);
    line.bold = font.bold;
    line.italic = font.italic;
    started.ctm = ctm_;
    started.colours = colours_;
    const bool visible_mode = state_.render_mode == 0 || state_.render_mode == 2;
    started.base_editable = font.rewritable && visible_mode &&
                            invert_matrix(multiply_matrices(matrix, ctm_)).has_value() && !unsound_;
    return started;
  }

  void comment(std::size_t i, const ContentOperation& operation) {
    if (replaying_ || operation.operands.empty()) return;
    const std::string text = valid_utf8(operation.operands[0].bytes());
    if (text.starts_with(kEditStartMarker)) {
      start_block(i, text.substr(kEditStartMarker.size()));
    } else if (text == kEditEndMarker && block_) {
      end_block(i);
    }
  }

  // The text a block's shows draw, as the rewrite writes them: codes in the line's font with a
  // negative number for each space the font cannot show, and under the outlines the invisible
  // layer, whose codes are UTF-16 units whether or not the page's resources name its font yet.
  void note_block_text(const ContentOperation& operation, const PageFont* font) {
    OpenBlock& block = *block_;
    std::vector<const ContentToken*> elements;
    if (!operation.operands.empty()) {
      const ContentToken& last = operation.operands.back();
      if (std::string_view(operation.operator_name) == "TJ" && last.is(TokenKind::Array)) {
        for (const ContentToken& element : last.elements()) elements.push_back(&element);
      } else {
        elements.push_back(&last);
      }
    }
    const bool invisible_layer = state_.font_resource == fonts::kInvisibleFontName && state_.render_mode == 3;
    // In the page's own fonts the body must draw its text: modes 3 (invisible) and 7 (clip only)
    // draw nothing, nor does a mode no reader knows.
    const std::int64_t mode = state_.render_mode;
    const bool drawn = mode >= 0 && mode <= 6 && mode != 3;
    for (const ContentToken* element : elements) {
      if (element->is(TokenKind::Number)) {
        if (!invisible_layer && element->as_number() < 0) block.drawn.push_back(' ');
        continue;
      }
      if (!element->is(TokenKind::String)) continue;
      if (invisible_layer) {
        block.drawn += text_of_utf16be(element->bytes());
      } else if (font == nullptr || !drawn) {
        block.readable = false;
      } else {
        for (const std::uint32_t code : string_codes(element->bytes(), font->two_byte)) {
          const auto found = font->code_map.find(code);
          if (found == font->code_map.end()) {
            block.readable = false;
          } else {
            block.drawn += found->second;
          }
        }
      }
    }
  }

  WalkSnapshot snapshot() const {
    return WalkSnapshot{state_, colours_, ctm_, tm_, tlm_, in_text_, unsound_, stack_, line_, output_.size()};
  }

  // Only a well-formed marker, inside a text object and in a font of the page, opens a block: the
  // rewrite writes no other. Anything else is an ordinary comment.
  void start_block(std::size_t i, std::string_view rest) {
    if (!in_text_) return;
    std::optional<EditMarker> marker = read_edit_marker(rest, i);
    const PageFont* font = font_named(state_.font_resource);
    if (!marker || font == nullptr) return;
    WalkSnapshot before = snapshot();
    close_line(false);
    block_.emplace(OpenBlock{std::move(*marker), std::move(before), {}, {}, true});
    line_ = start_text_line(i, *font, tm_, true);
  }

  // A block is listed as its marker's text only when that is the text its body draws; otherwise
  // its markers are ordinary comments and its body ordinary content. Removing the block must leave
  // what follows as it was: the text state and the open text object as at the start marker (no
  // restoration is written after a rewritten block), besides the graphics state close_line checks.
  void end_block(std::size_t i) {
    OpenBlock& block = *block_;
    if (!block.readable || block.drawn != block.marker.text) {
      read_block_as_content();
      return;
    }
    LineInProgress& current = *line_;
    current.line.text = std::move(block.marker.text);
    current.width = block.marker.width;
    current.line.first_op = block.marker.op;
    current.line.last_op = i;
    current.line.end_state = current.line.start_state;
    if (!in_text_ || !(state_ == block.before.state)) current.base_editable = false;
    update_box(current);
    block_.reset();
    close_line(false);
  }

  // Back to the walk at the start marker, then the block's operations again as ordinary content,
  // their markers as ordinary comments. Each operation is read again at most once: a block ends
  // at the first marker after its start.
  void read_block_as_content() {
    OpenBlock block = std::move(*block_);
    block_.reset();
    WalkSnapshot& before = block.before;
    state_ = std::move(before.state);
    colours_ = std::move(before.colours);
    ctm_ = before.ctm;
    tm_ = before.tm;
    tlm_ = before.tlm;
    in_text_ = before.in_text;
    unsound_ = before.unsound;
    stack_ = std::move(before.stack);
    line_ = std::move(before.line);
    output_.resize(before.output_size);
    replaying_ = true;
    for (const auto& [i, operation] : block.operations) visit(i, operation);
    replaying_ = false;
  }

  void close_line(bool by_et) {
    if (!line_) return;
    LineInProgress& current = *line_;
    TextLine& line = current.line;
    line.closed_by_et = by_et;
    const bool safe_span = span_keeps_graphics_state(effects_, line.first_op, line.last_op);
    line.editable = current.base_editable && current.all_mapped && safe_span && !unsound_ &&
                    (line.edited || has_visible_character(line.text));
    line.index = output_.size();
    output_.push_back(std::move(line));
    line_.reset();
  }

  std::string_view content_;
  const PageFontRefs& fonts_;
  std::vector<StackEffect> effects_;  // one per operation read so far

  TextState state_;
  ColourTexts colours_;
  Matrix ctm_;
  Matrix tm_;
  Matrix tlm_;
  bool in_text_ = false;
  bool unsound_ = false;  // a non-finite number was refused: later lines are not safe to rewrite
  std::vector<SavedState> stack_;
  std::optional<OpenBlock> block_;
  bool replaying_ = false;  // reading a block's operations again as ordinary content
  std::optional<LineInProgress> line_;
  std::vector<TextLine> output_;
};

}  // namespace

std::vector<TextLine> build_text_lines(std::string_view content, const std::vector<ContentOperation>& operations,
                                       const PageFonts& fonts) {
  PageFontRefs refs;
  for (const auto& [name, font] : fonts) refs.emplace_hint(refs.end(), name, &font);
  TextLineBuilder builder(content, refs);
  for (const ContentOperation& operation : operations) builder.add(operation);
  return builder.finish();
}

std::vector<TextLine> read_text_lines(std::string_view content, const PageFontRefs& fonts,
                                      const std::function<void(const ContentOperation&)>& also) {
  TextLineBuilder builder(content, fonts);
  visit_content_operations(content, [&](ContentOperation& operation) {
    builder.add(operation);
    if (also) also(operation);
  });
  return builder.finish();
}


nlohmann::ordered_json text_line_record(const TextLine& line) {
  nlohmann::ordered_json record;
  record["index"] = line.index;
  record["text"] = line.text;
  record["left"] = line.left;
  record["bottom"] = line.bottom;
  record["right"] = line.right;
  record["top"] = line.top;
  record["size"] = line.size;
  record["font"] = line.font;
  record["family"] = line.family;
  record["bold"] = line.bold;
  record["italic"] = line.italic;
  record["editable"] = line.editable;
  record["edited"] = line.edited;
  // Only on pages whose content some reader reads otherwise, so that the page can say why.
  if (line.misread) record["misread"] = true;
  return record;
}

}  // namespace tarvix::content
