/*
 * Builds the appearance streams a reader would regenerate for an AcroForm's text and combo-box
 * fields. draw_fields walks the field tree from /Fields, carrying inheritable entries down through
 * /Kids in Inherited, and at each leaf widget either draws a Helvetica form XObject or records why
 * it cannot. A widget that cannot be named by reference, or a tree deeper than kMaxFieldDepth,
 * clears FieldDrawings::whole instead. field_appearances turns the result into all or nothing, and
 * wrap_lines breaks multiline values into lines for the drawing.
 */
#include "freetext/field_appearances.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <sstream>

#include "freetext/annotation_values.h"
#include "base/utf8.h"
#include "fonts/standard_helvetica.h"
#include "pdf/lexical.h"
#include "pdf/text_string.h"

namespace tarvix::freetext {

namespace {

using pdf::Value;

constexpr int kMaxFieldDepth = 32;
// Bits 13, 14, 18 and 25 of /Ff, counted from 1 as PDF numbers field flags.
constexpr std::int64_t kMultiline = 1 << 12;
constexpr std::int64_t kPassword = 1 << 13;
constexpr std::int64_t kCombo = 1 << 17;
constexpr std::int64_t kComb = 1 << 24;
// A field sized 0 fits its box: one line fills the height, several lines take a common size.
constexpr double kAutoLineSpacing = 1.15;
// The common size a multiline field asking for size 0 gets; it is not fitted to the box.
constexpr double kAutoMultiline = 12;

// What a field passes down to its kids.
struct Inherited {
  std::string type;
  std::optional<Value> value;
  std::string da;
  std::int64_t quadding = 0;
  std::int64_t flags = 0;
  std::int64_t max_len = 0;
};

using fonts::encode_win_ansi;
using fonts::helvetica_text_units;
using fonts::helvetica_text_width;
using fonts::is_win_ansi_encodable;

// A colour array of /MK as the operator that sets it, or nothing for no colour.
std::string colour_operator(const pdf::Document& document, const Value& mk, std::string_view key, bool stroke) {
  // The operator follows the array's length: one number is gray, three RGB, four CMYK. An empty
  // array, any other length, or any entry that is not a usable number gives no colour, so nothing
  // is filled or stroked.
  const Value* entry = mk.find(key);
  if (!entry) return {};
  auto resolved = document.resolve(*entry);
  if (!resolved || !resolved.value().is(Value::Kind::Array)) return {};
  std::string operands;
  for (const Value& item : resolved.value().items()) {
    if (!item.is_number() || !is_usable_pdf_number(item.as_number())) return {};
    operands += pdf::format_fixed(item.as_number(), 2) + " ";
  }
  switch (resolved.value().items().size()) {
    case 1: return operands + (stroke ? "G" : "g");
    case 3: return operands + (stroke ? "RG" : "rg");
    case 4: return operands + (stroke ? "K" : "k");
    default: return {};
  }
}

// The size the default appearance asks for; 0 means "fit the box".
double requested_size(std::string_view da) {
  // Tokens are split as an istream splits them, and the token before each Tf is its size, so
  // "/Helv 0 Tf" gives 0 and the text fits the box. A negative size becomes 0, an unreadable one
  // keeps the earlier value, and the last readable Tf wins.
  std::istringstream tokens{std::string(da)};
  std::string previous, token;
  double size = 0;
  while (tokens >> token) {
    if (token == "Tf") {
      if (auto number = read_pdf_number(previous)) size = std::max(0.0, *number);
    }
    previous = token;
  }
  return size;
}

std::array<double, 6> rotation_matrix(int rotation) {
  // Only exact quarter turns rotate; any other angle, 45 say, draws upright.
  switch (rotation) {
    case 90: return {0, 1, -1, 0, 0, 0};
    case 180: return {-1, 0, 0, -1, 0, 0};
    case 270: return {0, -1, 1, 0, 0, 0};
    default: return {1, 0, 0, 1, 0, 0};
  }
}

// Each piece gets an absolute text matrix, so pieces do not depend on one another. The bytes are
// WinAnsi, already checked by draw, with parentheses and backslashes escaped for a literal string.
void show_text(std::string& out, double x, double y, std::string_view text) {
  out += "1 0 0 1 " + pdf::format_fixed(x, 2) + " " + pdf::format_fixed(y, 2) + " Tm (";
  for (char byte : encode_win_ansi(text)) {
    if (byte == '(' || byte == ')' || byte == '\\') out.push_back('\\');
    out.push_back(byte);
  }
  out += ") Tj\n";
}

struct Walk {
  const pdf::Document& document;
  pdf::ObjectRef helvetica;
  std::string form_da;
  // References already entered during the whole walk, so a cycle in /Kids or a field listed twice
  // is visited once; direct dictionaries are not tracked.
  std::set<pdf::ObjectRef> visited;
  FieldDrawings out;

  std::optional<Value> entry_of(const Value& node, std::string_view key) const {
    const Value* found = node.find(key);
    if (!found) return std::nullopt;
    auto value = document.resolve(*found);
    if (!value) return std::nullopt;
    return std::move(value).value();
  }

  // Inherited is taken by value: each level overrides the entries it sets on its own copy before
  // passing it to its kids, so a kid's entries never reach its siblings.
  void field(const Value& entry, Inherited inherited, int depth) {
    if (depth > kMaxFieldDepth) {
      out.whole = false;  // widgets further down would keep appearances readers no longer redraw
      return;
    }
    // Checked before resolving, so a reference met again stops here without any undrawn record.
    if (entry.is(Value::Kind::Reference) && !visited.insert(entry.as_reference()).second) return;
    auto resolved = document.resolve(entry);
    // An entry that does not resolve to a dictionary is skipped silently, leaving whole as it was.
    if (!resolved || !resolved.value().is(Value::Kind::Dictionary)) return;
    const Value& node = resolved.value();
    auto read = [&](std::string_view key) { return entry_of(node, key); };
    if (auto type = read("FT"); type && type->is(Value::Kind::Name)) inherited.type = type->text();
    if (auto value = read("V")) inherited.value = *value;
    if (auto da = read("DA"); da && da->is(Value::Kind::String)) inherited.da = da->text();
    if (auto q = read("Q"); q && q->is(Value::Kind::Integer)) inherited.quadding = q->as_integer();
    if (auto ff = read("Ff"); ff && ff->is(Value::Kind::Integer)) inherited.flags = ff->as_integer();
    if (auto max = read("MaxLen"); max && max->is(Value::Kind::Integer)) inherited.max_len = max->as_integer();
    // A node with a non-empty /Kids is a field, not a widget, and is not drawn itself; an empty
    // /Kids array lets the node be drawn as its own widget.
    if (auto kids = read("Kids"); kids && kids->is(Value::Kind::Array) && !kids->items().empty()) {
      for (const Value& kid : kids->items()) field(kid, inherited, depth + 1);
      return;
    }
    widget(entry, node, inherited);
  }

  void widget(const Value& entry, const Value& node, const Inherited& field) {
    // Signature fields and fields with no /FT anywhere above them are left alone and reported
    // nowhere, as are nodes whose /Subtype is not Widget.
    if (field.type == "Sig" || field.type.empty()) return;
    if (auto subtype = entry_of(node, "Subtype"); !subtype || !subtype->is_name("Widget")) return;  // nothing drawn
    // A widget is reported by its reference; one held directly in /Kids has nothing to key it by,
    // so the whole result is marked incomplete instead.
    const auto undrawn = [&](UndrawnField why) {
      if (entry.is(Value::Kind::Reference)) {
        out.undrawn.emplace(entry.as_reference(), why);
      } else {
        out.whole = false;
      }
    };
    if (field.type == "Btn") {
      // Check boxes and radio buttons show the stored state /AS picks; without one there is
      // nothing to pick from.
      auto appearances = entry_of(node, "AP");
      // Only the presence of a normal appearance /N is checked; nothing is drawn for a button
      // either way.
      if (!appearances || !appearances->is(Value::Kind::Dictionary) || !appearances->find("N")) {
        undrawn(UndrawnField::ButtonWithoutAppearance);
      }
      return;
    }
    // Any type other than a text field or a combo box lands here, a list box among them.
    if (field.type != "Tx" && !(field.type == "Ch" && (field.flags & kCombo))) {
      undrawn(UndrawnField::ListBox);  // a list box shows its options, not just its value
      return;
    }
    // The drawn appearance is keyed by the widget's reference, so a direct text widget cannot
    // carry one.
    if (!entry.is(Value::Kind::Reference)) {
      out.whole = false;
      return;
    }
    std::optional<UndrawnField> why;
    auto appearance = draw(node, field, why);
    if (!appearance) {
      undrawn(why.value_or(UndrawnField::Unreadable));
      return;
    }
    appearance->widget = entry.as_reference();
    appearance->widget_dictionary = node;
    out.drawn.push_back(std::move(*appearance));
  }

  std::optional<FieldAppearance> draw(const Value& node, const Inherited& field, std::optional<UndrawnField>& why) const {
    std::array<double, 4> rect{};
    auto rect_value = entry_of(node, "Rect");
    // A missing or malformed /Rect gives no appearance and leaves why empty, so the widget counts
    // as Unreadable.
    if (!rect_value || !rect_value->is(Value::Kind::Array) || rect_value->items().size() != 4) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
      const Value& item = rect_value->items()[i];
      if (!item.is_number() || !is_usable_pdf_number(item.as_number())) return std::nullopt;
      rect[i] = item.as_number();
    }
    rect = normalized_rect(rect);
    double width = rect[2] - rect[0];
    double height = rect[3] - rect[1];

    Value mk = Value::dictionary();
    if (const Value* mk_entry = node.find("MK")) {
      if (auto resolved = document.resolve(*mk_entry); resolved && resolved.value().is(Value::Kind::Dictionary)) {
        mk = std::move(resolved).value();
      }
    }
    int rotation = 0;
    if (const Value* r = mk.find("R"); r && r->is_number()) rotation = normalized_rotation(r->as_number());
    // For a quarter turn the stream is drawn in the unturned box and /Matrix turns it: a 100 by 20
    // widget at 90 degrees draws in a 20 by 100 box.
    if (rotation == 90 || rotation == 270) std::swap(width, height);

    std::string text;
    // The value is a string or, for a choice with several selected, the first string of an array;
    // anything else shows no text.
    if (field.value && field.value->is(Value::Kind::String)) {
      text = pdf::decode_text_string(field.value->text());
    } else if (field.value && field.value->is(Value::Kind::Array) && !field.value->items().empty() &&
               field.value->items().front().is(Value::Kind::String)) {
      text = pdf::decode_text_string(field.value->items().front().text());
    }
    // A password shows one asterisk per code point, so its value never reaches the stream.
    if (field.type == "Tx" && (field.flags & kPassword)) text = std::string(decode_utf8(text).size(), '*');
    std::string shown = text;
    // Line breaks are dropped only for the encodability check; multiline drawing still splits at
    // them.
    std::erase_if(shown, [](char c) { return c == '\n' || c == '\r'; });
    if (!is_win_ansi_encodable(shown)) {
      why = UndrawnField::Characters;
      return std::nullopt;
    }

    // The field's own /DA, set on it or inherited, wins; the form's /DA is used only when no level
    // set one.
    const std::string da = field.da.empty() ? form_da : field.da;
    const std::string colour = parse_default_appearance(da).color;
    const std::int64_t quadding = field.quadding;
    const std::string background = colour_operator(document, mk, "BG", false);
    const std::string border_colour = colour_operator(document, mk, "BC", true);
    // The width of /BS, else the third number of /Border, else 1.
    double border = border_colour.empty() ? 0 : 1;
    bool width_given = false;  // /BS or /Border read
    // A /BS dictionary counts as given even without a usable /W, which keeps width 1 and stops
    // /Border from being read.
    if (const Value* bs = node.find("BS"); bs && !border_colour.empty()) {
      if (auto style = document.resolve(*bs); style && style.value().is(Value::Kind::Dictionary)) {
        width_given = true;
        const Value* w = style.value().find("W");
        if (w && w->is_number() && is_usable_pdf_number(w->as_number())) {
          border = std::max(0.0, w->as_number());
        }
      }
    }
    if (const Value* array = node.find("Border"); array && !width_given && !border_colour.empty()) {
      if (auto widths = document.resolve(*array); widths && widths.value().is(Value::Kind::Array) &&
                                                  widths.value().items().size() >= 3) {
        width_given = true;
        const Value& w = widths.value().items()[2];
        // A negative width becomes 0, which drops the stroke below.
        if (w.is_number() && is_usable_pdf_number(w.as_number())) border = std::max(0.0, w.as_number());
      }
    }
    // Text keeps two units clear of the border on each side; a 1 unit border gives a pad of 3.
    const double pad = border + 2;

    std::string out = "/Tx BMC\nq\n";
    // The background fills the whole box, under the border.
    if (!background.empty()) out += background + "\n0 0 " + pdf::format_fixed(width, 2) + " " + pdf::format_fixed(height, 2) + " re f\n";
    if (border > 0) {
      // The stroke is centred on a rectangle inset by half its width, so it stays inside the box:
      // a 2 unit border on a 100 wide box strokes from 1 to 99.
      out += border_colour + " " + pdf::format_fixed(border, 2) + " w\n" + pdf::format_fixed(border / 2, 2) + " " + pdf::format_fixed(border / 2, 2) + " " +
             pdf::format_fixed(width - border, 2) + " " + pdf::format_fixed(height - border, 2) + " re S\n";
    }
    // Clips everything after it to the area inside the border, so overflowing text, such as lines
    // below a multiline box, is cut off.
    out += pdf::format_fixed(border, 2) + " " + pdf::format_fixed(border, 2) + " " + pdf::format_fixed(std::max(0.0, width - 2 * border), 2) + " " +
           pdf::format_fixed(std::max(0.0, height - 2 * border), 2) + " re W n\n";
    double size = requested_size(da);
    const bool multiline = field.type == "Tx" && (field.flags & kMultiline);
    // Comb spacing needs a positive /MaxLen and is ignored for multiline and password fields.
    const bool comb = field.type == "Tx" && (field.flags & kComb) && !(field.flags & (kMultiline | kPassword)) &&
                      field.max_len > 0;
    if (!text.empty()) {
      out += "BT\n" + colour + "\n";
      const double inner = std::max(0.0, width - 2 * pad);
      if (multiline) {
        if (size <= 0) size = kAutoMultiline;
        out += "/F1 " + pdf::format_fixed(size, 2) + " Tf\n";
        double y = height - pad - 0.95 * size;
        for (const std::string& line : wrap_lines(text, inner, size)) {
          const double line_width = helvetica_text_width(line, false) * size;
          // Q 1 centres on the whole width, 2 right-aligns inside the pad, anything else
          // left-aligns at the pad.
          const double x = quadding == 1 ? (width - line_width) / 2 : quadding == 2 ? width - pad - line_width : pad;
          show_text(out, x, y, line);
          y -= 1.15 * size;
        }
      } else if (comb) {
        // The box is split into /MaxLen equal cells and each code point is centred in its own,
        // those past /MaxLen dropped; a size of 0 fits the height only, never below 1.
        const double cell = width / static_cast<double>(field.max_len);
        if (size <= 0) size = std::max(1.0, (height - 2 * pad) / kAutoLineSpacing);
        out += "/F1 " + pdf::format_fixed(size, 2) + " Tf\n";
        const std::u32string characters = decode_utf8(text);
        for (std::size_t i = 0; i < characters.size() && i < static_cast<std::size_t>(field.max_len); ++i) {
          std::string one;
          append_utf8(one, characters[i]);
          const double w = helvetica_text_width(one, false) * size;
          show_text(out, cell * static_cast<double>(i) + (cell - w) / 2, height / 2 - 0.28 * size, one);
        }
      } else {
        // unit is the text's width at size 1, so unit * size is its drawn width.
        const double unit = helvetica_text_width(text, false);
        if (size <= 0) {
          // Size 0 first fills the padded height, then shrinks to the inner width, never below 1:
          // height 20 with pad 3 gives 14 / 1.15, about 12.17, kept while the text at that size is
          // no wider than the inner width.
          size = (height - 2 * pad) / kAutoLineSpacing;
          if (unit > 0 && unit * size > inner) size = inner / unit;
          size = std::max(size, 1.0);
        }
        out += "/F1 " + pdf::format_fixed(size, 2) + " Tf\n";
        const double line_width = unit * size;
        const double x = quadding == 1 ? (width - line_width) / 2 : quadding == 2 ? width - pad - line_width : pad;
        show_text(out, x, height / 2 - 0.28 * size, text);
      }
      out += "ET\n";
    }
    out += "Q\nEMC\n";

    Value::Array matrix;
    // The rotation matrix holds only 0, 1 and -1, so writing it as integers loses nothing.
    for (double v : rotation_matrix(rotation)) matrix.push_back(Value::integer(static_cast<std::int64_t>(v)));
    FieldAppearance appearance;
    appearance.stream_dictionary = Value::stream(
        {{"Type", Value::name("XObject")},
         {"Subtype", Value::name("Form")},
         {"BBox", Value::array({Value::integer(0), Value::integer(0), Value::real(width), Value::real(height)})},
         {"Matrix", Value::array(std::move(matrix))},
         {"Resources", Value::dictionary({{"Font", Value::dictionary({{"F1", Value::reference(helvetica)}})}})}});
    appearance.content = std::move(out);
    appearance.shows_text = !text.empty();
    appearance.shows_background = !background.empty();
    appearance.shows_border = border > 0;
    return appearance;
  }
};

}  // namespace

bool needs_appearances(const pdf::Document& document, const pdf::Value& form) {
  const Value* entry = form.find("NeedAppearances");
  if (!entry) return false;
  auto value = document.resolve(*entry);
  // Only a boolean true counts; a missing entry or any other type reads as false.
  return value && value.value().is(Value::Kind::Boolean) && value.value().as_bool();
}

FieldDrawings draw_fields(const pdf::Document& document, const pdf::Value& form, pdf::ObjectRef helvetica) {
  Walk walk{document, helvetica, {}, {}, {}};
  if (const Value* da = form.find("DA")) {
    auto text = document.resolve(*da);
    if (text && text.value().is(Value::Kind::String)) walk.form_da = text.value().text();
  }
  Inherited top;
  // The form's /Q is the starting quadding; its /DA is not put into Inherited but kept as form_da,
  // the fallback draw uses.
  if (const Value* q = form.find("Q"); q && q->is(Value::Kind::Integer)) top.quadding = q->as_integer();
  const Value* fields_entry = form.find("Fields");
  // No /Fields, or one that is not an array, returns the drawings as the walk started, with
  // nothing drawn and nothing undrawn.
  if (!fields_entry) return std::move(walk.out);
  auto fields = document.resolve(*fields_entry);
  if (!fields || !fields.value().is(Value::Kind::Array)) return std::move(walk.out);
  for (const Value& entry : fields.value().items()) walk.field(entry, top, 0);
  return std::move(walk.out);
}

std::optional<std::vector<FieldAppearance>> field_appearances(const pdf::Document& document, const pdf::Value& form,
                                                              pdf::ObjectRef helvetica) {
  FieldDrawings drawings = draw_fields(document, form, helvetica);
  // All or nothing: one undrawn widget or an incomplete walk gives none, so a caller never
  // rewrites only part of a form.
  if (!drawings.whole || !drawings.undrawn.empty()) return std::nullopt;
  return std::move(drawings.drawn);
}

namespace {

// Breaks one paragraph (no line break inside) into `lines`.
void wrap_paragraph(std::string_view paragraph, double width, double size, const TextUnits& units,
                    std::vector<std::string>& lines) {
  // Whole-number widths add up exactly: a line's width is the sum of its pieces', as measuring the
  // line again would give.
  const auto fits = [&](double line_units) { return line_units / 1000.0 * size <= width; };
  // fits turns thousandths of an em into the box's unit: with size 10 and width 10, a line fits up
  // to 1000 units.
  const double space = units(" ");
  std::string line;
  double line_units = 0;
  std::size_t at = 0;
  // Each single space ends a word, so two spaces in a row leave an empty word that keeps the extra
  // space. Running to at == size also takes the empty word after a trailing space, and an empty
  // paragraph still yields one empty line.
  while (at <= paragraph.size()) {
    std::size_t space_at = paragraph.find(' ', at);
    if (space_at == std::string_view::npos) space_at = paragraph.size();
    const std::string_view word = paragraph.substr(at, space_at - at);
    const double word_units = units(word);
    if (line.empty()) {
      line = word;
      line_units = word_units;
    } else if (fits(line_units + space + word_units)) {
      line += ' ';
      line += word;
      line_units += space + word_units;
    } else {
      lines.push_back(std::move(line));
      line = word;
      line_units = word_units;
    }
    // A word wider than the box is cut where it overflows, between two characters, a character
    // at least on each line. Only a word can overflow: words join a line only where they fit.
    std::size_t start = 0;
    // Cuts while the rest is too wide and more than one character remains, so the last character
    // stays even when it alone overflows. With a limit of 1000 units and characters of 600, "abcd"
    // gives "a", "b" and "c" and leaves "d" as the line.
    while (!fits(line_units) && start + decode_utf8_at(line, start).length < line.size()) {
      std::size_t end = start;
      double taken = 0;
      while (end < line.size()) {
        const std::size_t length = decode_utf8_at(line, end).length;
        const double character = units(std::string_view(line).substr(end, length));
        // end > start lets the first character in even when it overflows alone, so each cut moves
        // forward.
        if (end > start && !fits(taken + character)) break;
        taken += character;
        end += length;
      }
      lines.push_back(line.substr(start, end - start));
      line_units -= taken;
      start = end;
    }
    // The uncut tail stays as the line, which the next word may join or which is pushed last.
    line.erase(0, start);
    at = space_at + 1;
  }
  lines.push_back(std::move(line));
}

}  // namespace

std::vector<std::string> wrap_lines(std::string_view text, double width, double size) {
  // Measures with regular Helvetica widths in thousandths of an em.
  return wrap_lines(text, width, size, [](std::string_view piece) { return helvetica_text_units(piece, false); });
}

std::vector<std::string> wrap_lines(std::string_view text, double width, double size, const TextUnits& units) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // CR, LF and CRLF each end one paragraph; a break at the end leaves an empty last paragraph and
  // so an empty last line, and empty text gives one empty line.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    wrap_paragraph(text.substr(start, i - start), width, size, units, lines);
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  wrap_paragraph(text.substr(start), width, size, units, lines);
  return lines;
}

}  // namespace tarvix::freetext
