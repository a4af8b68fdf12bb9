// The form's fields drawn once for every reader. Under /NeedAppearances readers draw fields from
// their values rather than from the appearances stored with them, and poppler redraws every
// widget, the signature's among them, whose stamp it then draws empty. The signed revision gives
// the text fields and combo boxes appearances drawn from their values and clears the flag, so the
// stamp and the fields show alike in every reader.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pdf/document.h"
#include "pdf/incremental_writer.h"
#include "pdf/value.h"

namespace tarvix::signing {

// True when the form dictionary's /NeedAppearances is true.
bool needs_appearances(const pdf::Document& document, const pdf::Value& form);

// One widget with the normal appearance it gets in the signed revision.
struct FieldAppearance {
  pdf::ObjectRef widget;
  pdf::Value widget_dictionary;  // the widget with /AP still to point at the stream
  pdf::Value stream_dictionary;
  std::string content;
};

// The appearances of every text field and combo box of the form, drawn from their values with the
// font `helvetica` (Helvetica, WinAnsiEncoding). Nothing when a field cannot be drawn the way
// readers draw it from its value: a list box, a button without stored appearances, a value the
// standard font cannot show, a widget that is not an object of its own. The flag must stay then.
std::optional<std::vector<FieldAppearance>> field_appearances(const pdf::Document& document, const pdf::Value& form,
                                                              pdf::ObjectRef helvetica);

}  // namespace tarvix::signing
