// Annotations under redaction shapes: readers draw every annotation above the page's content, so
// one that meets a shape would show over it. The redaction's revision takes each of them off its
// page, drawing its appearance into the page beneath the shapes when part of it stays in view.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "cover/redaction.h"
#include "cover/shape.h"
#include "base/result.h"
#include "freetext/field_appearances.h"
#include "pdf/document.h"
#include "pdf/incremental_writer.h"
#include "pdf/value.h"

namespace tarvix::cover {

// Objects read for the annotations and the form over one job; a file that needs more is refused
// rather than read for minutes.
inline constexpr std::size_t kMaxAnnotationReads = std::size_t{1} << 18;
// Depth of the form's field tree and of a field's chain of parents.
inline constexpr int kMaxFieldDepth = 32;

// A rectangle in a page's default user space, corners ordered.
struct Box {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
};

// An appearance fitted onto an annotation's rectangle: the scale and offset readers apply after the
// appearance's own matrix.
struct AppearanceFit {
  double sx = 1;
  double sy = 1;
  double tx = 0;
  double ty = 0;
};

// Where a shape can leave ink: its box, or for a freehand outline the box of its points.
Box painted_box(const Shape& shape);
// Whether every point of `box` lies inside the shape's painted area as written (2 decimals).
bool covers_whole(const Shape& shape, const Box& box);

// One job's annotations, over the loaded document. Not for two threads.
class CoveredAnnotations {
 public:
  explicit CoveredAnnotations(const pdf::Document& document);

  // Takes the annotations that meet `shapes` off the page `page` (index `index`, its dictionary
  // changed in place): one a shape covers whole is removed; one partly in view is also drawn,
  // its normal appearance placed as readers place it, as a form of the page's resources (a copy
  // is added to `update` when the appearance is no form). Returns the content drawing those, for
  // the page's default user space beneath the shapes, or "" when there is none. A page without
  // such annotations is left exactly as it was. Only what readers show on screen is drawn: nothing
  // of an annotation hidden, not to be viewed or in optional content that is off; a field readers
  // draw from its value is drawn from it. Links and popups without an appearance of their own (and
  // links without a border) draw nothing and stay (a link a shape covers whole goes); popups of a
  // removed annotation go with it. Links and popups that show are drawn by some readers only
  // (mupdf draws neither): one partly covered is refused.
  Result<std::string, RedactFailure> take_from_page(std::size_t index, pdf::Value& page,
                                                    std::span<const Shape> shapes,
                                                    pdf::IncrementalUpdate& update);

  // Takes the removed widgets out of the form's field tree (and its calculation order); a field
  // left without widgets goes too. `replaced` are the objects the revision already replaces,
  // which the form must not share.
  Result<Done, RedactFailure> update_form(pdf::IncrementalUpdate& update, std::span<const pdf::ObjectRef> replaced);

 private:
  struct Appearance {
    enum class Kind { Missing, Nothing, Stream } kind = Kind::Missing;
    pdf::ObjectRef ref;
    pdf::Value stream;
  };
  struct Placement {
    enum class Kind { Drawn, Nothing, Unreadable, OutOfScale } kind = Kind::Unreadable;
    AppearanceFit fit;
  };
  struct Drawing {
    pdf::ObjectRef form;
    AppearanceFit fit;
    std::optional<pdf::Value> optional_content;  // the annotation's /OC, kept around its drawing
  };
  enum class Layers { Shown, Hidden, Unknown };

  Result<std::optional<Box>, RedactFailure> rectangle(const pdf::Value& annotation);
  Result<std::optional<Drawing>, RedactFailure> drawing_in_view(std::size_t index, const pdf::Value& annotation,
                                                                std::optional<pdf::ObjectRef> ref, const Box& box,
                                                                pdf::IncrementalUpdate& update);
  Result<Appearance, RedactFailure> normal_appearance(const pdf::Value& annotation);
  Result<Placement, RedactFailure> placement(const pdf::Value& stream, const Box& box);
  Result<std::optional<pdf::ObjectRef>, RedactFailure> as_form(const Appearance& appearance,
                                                               pdf::IncrementalUpdate& update);
  Result<std::string, RedactFailure> draw_through_resources(std::size_t index, pdf::Value& page,
                                                            std::span<const Drawing> drawings);
  int page_rotation(std::size_t index);
  Result<pdf::Value, RedactFailure> read(pdf::ObjectRef ref);
  Result<pdf::Value, RedactFailure> resolved(const pdf::Value& value);
  Result<pdf::Value, RedactFailure> resolved_entry(const pdf::Value& dictionary, std::string_view key);
  Result<bool, RedactFailure> regenerated_by_readers(const pdf::Value& widget);
  Result<std::string, RedactFailure> field_type(const pdf::Value& widget);
  Result<std::optional<pdf::Value>, RedactFailure> form_dictionary();
  Result<bool, RedactFailure> link_border_shown(const pdf::Value& link);
  Result<Layers, RedactFailure> layers_state(const pdf::Value& optional_content);
  Result<const freetext::FieldDrawings*, RedactFailure> field_drawings(pdf::IncrementalUpdate& update);
  Result<std::optional<pdf::Value::Array>, RedactFailure> without_removed(const pdf::Value::Array& kids, int depth);

  const pdf::Document& document_;
  std::size_t reads_ = 0;
  std::optional<bool> need_appearances_;
  std::optional<freetext::FieldDrawings> field_drawings_;
  // The default configuration of the document's optional content: base state, and groups named on
  // and off.
  struct LayerConfig {
    bool base_on = true;
    std::set<pdf::ObjectRef> on;
    std::set<pdf::ObjectRef> off;
  };
  std::optional<LayerConfig> layers_;
  std::set<pdf::ObjectRef> removed_widgets_;
  // Field tree rewrite: fields given new /Kids, and fields and widgets taken out.
  std::map<pdf::ObjectRef, pdf::Value> changed_fields_;
  std::set<pdf::ObjectRef> dropped_;
  std::set<pdf::ObjectRef> visited_;
};

}  // namespace tarvix::cover
