// The form's fields drawn from their values, once for every reader. Under /NeedAppearances readers
// draw fields from their values rather than from the appearances stored with them. The signed
// revision gives the text fields and combo boxes these appearances and clears the flag, so that
// the signature's stamp and the fields show alike in every reader; redaction draws them into the
// page for a field a shape covers in part.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/document.h"
#include "pdf/incremental_writer.h"
#include "pdf/value.h"

namespace tarvix::freetext {

// True when the form dictionary's /NeedAppearances is true.
bool needs_appearances(const pdf::Document& document, const pdf::Value& form);

// One widget with the normal appearance it gets in the signed revision.
struct FieldAppearance {
  pdf::ObjectRef widget;
  pdf::Value widget_dictionary;  // the widget with /AP still to point at the stream
  pdf::Value stream_dictionary;
  std::string content;
  // What it shows. Readers that draw a field from its value agree on its background only: poppler
  // draws a border only with /BS or /Border, PDF.js draws it half a point off, and each sets the
  // text's baseline a little differently (poppler 1.5 pt, mupdf 0.25 pt below this drawing's).
  bool shows_text = false;
  bool shows_background = false;
  bool shows_border = false;
};

// Why a widget cannot be drawn from its field's value the way readers draw it.
enum class UndrawnField {
  ListBox,                  // a list box shows its options, not just its value
  ButtonWithoutAppearance,  // a check box or radio button with no stored state to show
  Characters,               // a value the standard font cannot show
  Unreadable,               // no usable rectangle
};

// Every widget of the form's field tree: the text fields and combo boxes drawn, the widgets that
// cannot be. Buttons with stored appearances are in neither: readers show the state /AS picks.
struct FieldDrawings {
  std::vector<FieldAppearance> drawn;
  std::map<pdf::ObjectRef, UndrawnField> undrawn;
  bool whole = true;  // false when a widget could not even be named: no object of its own, a tree too deep
};
FieldDrawings draw_fields(const pdf::Document& document, const pdf::Value& form, pdf::ObjectRef helvetica);

// The appearances of every text field and combo box of the form, drawn from their values with the
// font `helvetica` (Helvetica, WinAnsiEncoding). Nothing when a field cannot be drawn the way
// readers draw it from its value: a list box, a button without stored appearances, a value the
// standard font cannot show, a widget that is not an object of its own. The flag must stay then.
std::optional<std::vector<FieldAppearance>> field_appearances(const pdf::Document& document, const pdf::Value& form,
                                                              pdf::ObjectRef helvetica);

// The advance of a piece of text in thousandths of the font size.
using TextUnits = std::function<double(std::string_view)>;

// A multi-line field's value broken into lines no wider than `width` at font size `size`: at
// spaces where it can, inside a word, between two characters, when a word alone is too wide; line
// feeds and carriage returns always break. Each word and each character of a word that must be
// cut is measured once, so a value of any length (a pasted address or key without a space) costs
// time in proportion to its length. Helvetica's widths unless `units` measures otherwise.
std::vector<std::string> wrap_lines(std::string_view text, double width, double size);
std::vector<std::string> wrap_lines(std::string_view text, double width, double size, const TextUnits& units);

}  // namespace tarvix::freetext
