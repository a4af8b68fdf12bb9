#include "cover/covered_annotations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "freetext/annotation_values.h"
#include "base/internal_texts.h"
#include "pdf/serializer.h"
#include "pdf/text_string.h"

namespace tarvix::cover {
namespace {

using pdf::ObjectRef;
using pdf::Value;

// Annotation flags that keep an annotation off the screen.
constexpr std::int64_t kHidden = 1 << 1;
constexpr std::int64_t kNoRotate = 1 << 4;
constexpr std::int64_t kNoView = 1 << 5;

// Shapes are written with 2 decimals, so an edge may stand half a hundredth off its number.
constexpr double kRounding = 0.01;
// A placement beyond these is no placement any reader draws alike.
constexpr double kMaxPlacement = 1e9;
constexpr double kMinScale = 1e-9;
// Decoded bytes of an appearance copied into a form of its own.
constexpr std::size_t kMaxCopiedAppearance = std::size_t{16} << 20;

RedactFailure unsafe(std::string detail) { return RedactFailure{RedactError::UnsafeAnnotation, std::move(detail)}; }

bool usable(double v) { return std::isfinite(v) && std::abs(v) <= kMaxPlacement; }

bool overlaps(const Box& a, const Box& b) {
  return std::min(a.right, b.right) > std::max(a.left, b.left) && std::min(a.top, b.top) > std::max(a.bottom, b.bottom);
}

Box grown(const Box& box, double by) { return Box{box.left - by, box.bottom - by, box.right + by, box.top + by}; }

std::array<std::pair<double, double>, 4> corners(const Box& box) {
  return {{{box.left, box.bottom}, {box.right, box.bottom}, {box.right, box.top}, {box.left, box.top}}};
}

bool in_rounded(const Shape& shape, double x, double y) {
  const double radius = 0.2 * std::min(shape.right - shape.left, shape.top - shape.bottom);
  const Box inner = grown(Box{shape.left, shape.bottom, shape.right, shape.top}, -kRounding);
  if (x < inner.left || x > inner.right || y < inner.bottom || y > inner.top) return false;
  const double dx = std::max({inner.left + radius - x, 0.0, x - (inner.right - radius)});
  const double dy = std::max({inner.bottom + radius - y, 0.0, y - (inner.top - radius)});
  return dx * dx + dy * dy <= radius * radius;
}

// The written quarter curves run just outside the true ellipse, so its inside is painted.
bool in_ellipse(const Shape& shape, double x, double y) {
  const double rx = (shape.right - shape.left) / 2 - kRounding;
  const double ry = (shape.top - shape.bottom) / 2 - kRounding;
  if (rx <= 0 || ry <= 0) return false;
  const double u = (x - (shape.left + shape.right) / 2) / rx;
  const double v = (y - (shape.bottom + shape.top) / 2) / ry;
  return u * u + v * v <= 1;
}

// Whether the segment from (x0, y0) to (x1, y1) reaches into the closed box.
bool segment_meets(double x0, double y0, double x1, double y1, const Box& box) {
  double from = 0;
  double to = 1;
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  const std::array<std::pair<double, double>, 4> sides = {
      {{-dx, x0 - box.left}, {dx, box.right - x0}, {-dy, y0 - box.bottom}, {dy, box.top - y0}}};
  for (const auto& [p, q] : sides) {
    if (p == 0) {
      if (q < 0) return false;
      continue;
    }
    const double t = q / p;
    if (p < 0) {
      from = std::max(from, t);
    } else {
      to = std::min(to, t);
    }
    if (from > to) return false;
  }
  return true;
}

// A freehand outline is filled with the non-zero rule and may cross itself: the box is inside
// when no side of the outline reaches it and the outline winds around its centre.
bool in_outline(const std::vector<double>& points, const Box& box) {
  const std::size_t count = points.size() / 2;
  if (count < 3) return false;
  const Box reach = grown(box, kRounding);
  const double cx = (box.left + box.right) / 2;
  const double cy = (box.bottom + box.top) / 2;
  int winding = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t j = (i + 1) % count;
    const double x0 = points[2 * i];
    const double y0 = points[2 * i + 1];
    const double x1 = points[2 * j];
    const double y1 = points[2 * j + 1];
    if (segment_meets(x0, y0, x1, y1, reach)) return false;
    const double side = (x1 - x0) * (cy - y0) - (cx - x0) * (y1 - y0);
    if (y0 <= cy && y1 > cy && side > 0) ++winding;
    if (y0 > cy && y1 <= cy && side < 0) --winding;
  }
  return winding != 0;
}

std::string subtype_of(const Value& annotation) {
  const Value* subtype = annotation.find("Subtype");
  return subtype != nullptr && subtype->is(Value::Kind::Name) ? subtype->text() : std::string();
}

void append_box(std::string& out, const Box& box) {
  out += '[';
  for (const double v : {box.left, box.bottom, box.right, box.top}) {
    if (out.back() != '[') out += ' ';
    pdf::append_rounded(out, v, 2);
  }
  out += ']';
}

// The reader's word for an annotation a shape covers in part, and the advice that goes with it.
std::string partly_covered(std::size_t page_index, const Value& annotation, const Box& box, std::string_view reason) {
  std::string place;
  append_box(place, box);
  std::string out = "page " + std::to_string(page_index + 1) + " : ";
  if (subtype_of(annotation) != "Widget") {
    return out + texts::annotation_partly_covered_text(subtype_of(annotation), place, reason);
  }
  const Value* name = annotation.find("T");
  const bool named = name != nullptr && name->is(Value::Kind::String);
  return out + texts::field_partly_covered_text(named ? pdf::decode_text_string(name->text()) : std::string(), place,
                                                reason);
}

void append_fit(std::string& out, const AppearanceFit& fit, const std::string& name) {
  out += "q ";
  for (const double v : {fit.sx, 0.0, 0.0, fit.sy, fit.tx, fit.ty}) {
    pdf::append_number(out, v);
    out += ' ';
  }
  out += "cm ";
  pdf::append_name(out, name);
  out += " Do Q\n";
}

}  // namespace

Box painted_box(const Shape& shape) {
  if (shape.kind != ShapeKind::Freehand || !shape.points || shape.points->size() < 2) {
    return Box{shape.left, shape.bottom, shape.right, shape.top};
  }
  const std::vector<double>& points = *shape.points;
  Box box{points[0], points[1], points[0], points[1]};
  for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
    box.left = std::min(box.left, points[i]);
    box.right = std::max(box.right, points[i]);
    box.bottom = std::min(box.bottom, points[i + 1]);
    box.top = std::max(box.top, points[i + 1]);
  }
  return box;
}

bool covers_whole(const Shape& shape, const Box& box) {
  const auto all_in = [&](auto inside) {
    const auto points = corners(box);
    return std::all_of(points.begin(), points.end(), [&](const auto& p) { return inside(p.first, p.second); });
  };
  switch (shape.kind) {
    case ShapeKind::Rectangle: {
      const Box inner = grown(Box{shape.left, shape.bottom, shape.right, shape.top}, -kRounding);
      return box.left >= inner.left && box.right <= inner.right && box.bottom >= inner.bottom && box.top <= inner.top;
    }
    case ShapeKind::Rounded:
      return all_in([&](double x, double y) { return in_rounded(shape, x, y); });
    case ShapeKind::Ellipse:
      return all_in([&](double x, double y) { return in_ellipse(shape, x, y); });
    case ShapeKind::Freehand:
      return shape.points.has_value() && in_outline(*shape.points, box);
  }
  return false;
}

CoveredAnnotations::CoveredAnnotations(const pdf::Document& document) : document_(document) {}

Result<Value, RedactFailure> CoveredAnnotations::read(ObjectRef ref) {
  if (++reads_ > kMaxAnnotationReads) return fail(unsafe(std::string(texts::kTooManyAnnotationReads)));
  auto object = document_.object(ref);
  // What cannot be read is drawn by no reader either.
  if (!object) return Value();
  return std::move(object).value();
}

Result<Value, RedactFailure> CoveredAnnotations::resolved(const Value& value) {
  Value current = value;
  for (int hop = 0; current.is(Value::Kind::Reference); ++hop) {
    if (hop >= pdf::kMaxReferenceHops) return Value();
    auto next = read(current.as_reference());
    if (!next) return fail(next.error());
    current = std::move(next).value();
  }
  return current;
}

Result<Value, RedactFailure> CoveredAnnotations::resolved_entry(const Value& dictionary, std::string_view key) {
  const Value* entry = dictionary.find(key);
  if (entry == nullptr) return Value();
  return resolved(*entry);
}

// Under /NeedAppearances every reader draws a field (signatures aside) from its value, not from
// the appearance stored with it: that appearance is not what the user saw.
Result<bool, RedactFailure> CoveredAnnotations::regenerated_by_readers(const Value& widget) {
  if (!need_appearances_) {
    need_appearances_ = false;
    auto form = form_dictionary();
    if (!form) return fail(form.error());
    if (*form) {
      auto need = resolved_entry(**form, "NeedAppearances");
      if (!need) return fail(need.error());
      need_appearances_ = need->is(Value::Kind::Boolean) && need->as_bool();
    }
  }
  if (!*need_appearances_) return false;
  auto type = field_type(widget);
  if (!type) return fail(type.error());
  return *type != "Sig";
}

// The field type a widget has or inherits; "" when none is found.
Result<std::string, RedactFailure> CoveredAnnotations::field_type(const Value& widget) {
  Value node = widget;
  for (int depth = 0; depth < kMaxFieldDepth; ++depth) {
    auto type = resolved_entry(node, "FT");
    if (!type) return fail(type.error());
    if (type->is(Value::Kind::Name)) return type->text();
    const Value* parent = node.find("Parent");
    if (parent == nullptr || !parent->is(Value::Kind::Reference)) break;
    auto next = read(parent->as_reference());
    if (!next) return fail(next.error());
    node = std::move(next).value();
  }
  return std::string();
}

Result<std::optional<Value>, RedactFailure> CoveredAnnotations::form_dictionary() {
  const Value* root = document_.trailer().find("Root");
  if (root == nullptr) return std::optional<Value>();
  auto catalog = resolved(*root);
  if (!catalog) return fail(catalog.error());
  auto form = resolved_entry(*catalog, "AcroForm");
  if (!form) return fail(form.error());
  if (!form->is(Value::Kind::Dictionary)) return std::optional<Value>();
  return std::optional<Value>(std::move(form).value());
}

// The form's fields drawn from their values, once a job. Their font joins the revision then.
Result<const freetext::FieldDrawings*, RedactFailure> CoveredAnnotations::field_drawings(
    pdf::IncrementalUpdate& update) {
  if (!field_drawings_) {
    auto form = form_dictionary();
    if (!form) return fail(form.error());
    if (!*form) {
      field_drawings_ = freetext::FieldDrawings{};
    } else {
      const ObjectRef helvetica = update.add_object(Value::dictionary({{"Type", Value::name("Font")},
                                                                       {"Subtype", Value::name("Type1")},
                                                                       {"BaseFont", Value::name("Helvetica")},
                                                                       {"Encoding", Value::name("WinAnsiEncoding")}}));
      field_drawings_ = freetext::draw_fields(document_, **form, helvetica);
    }
  }
  return &*field_drawings_;
}

// Whether readers show what belongs to `optional_content` (a group or a membership dictionary), as
// the document's default configuration sets the groups. A visibility expression, or what is no
// group, is not judged here.
Result<CoveredAnnotations::Layers, RedactFailure> CoveredAnnotations::layers_state(const Value& optional_content) {
  if (!layers_) {
    layers_ = LayerConfig{};
    const Value* root = document_.trailer().find("Root");
    auto catalog = root != nullptr ? resolved(*root) : Result<Value, RedactFailure>(Value());
    if (!catalog) return fail(catalog.error());
    auto properties = resolved_entry(*catalog, "OCProperties");
    if (!properties) return fail(properties.error());
    auto config = resolved_entry(*properties, "D");
    if (!config) return fail(config.error());
    auto base = resolved_entry(*config, "BaseState");
    if (!base) return fail(base.error());
    layers_->base_on = !base->is_name("OFF");
    for (const auto& [key, into] : {std::pair<const char*, std::set<ObjectRef>*>{"ON", &layers_->on},
                                    std::pair<const char*, std::set<ObjectRef>*>{"OFF", &layers_->off}}) {
      auto list = resolved_entry(*config, key);
      if (!list) return fail(list.error());
      if (!list->is(Value::Kind::Array)) continue;
      for (const Value& item : list->items()) {
        if (item.is(Value::Kind::Reference)) into->insert(item.as_reference());
      }
    }
  }
  const auto group_on = [&](const Value& group) -> Result<std::optional<bool>, RedactFailure> {
    if (!group.is(Value::Kind::Reference)) return std::optional<bool>();
    auto read_group = read(group.as_reference());
    if (!read_group) return fail(read_group.error());
    auto type = resolved_entry(*read_group, "Type");
    if (!type) return fail(type.error());
    if (!type->is_name("OCG")) return std::optional<bool>();
    const ObjectRef ref = group.as_reference();
    if (layers_->off.contains(ref)) return std::optional<bool>(false);
    if (layers_->on.contains(ref)) return std::optional<bool>(true);
    return std::optional<bool>(layers_->base_on);
  };
  auto dictionary = resolved(optional_content);
  if (!dictionary) return fail(dictionary.error());
  auto type = resolved_entry(*dictionary, "Type");
  if (!type) return fail(type.error());
  if (type->is_name("OCG")) {
    auto on = group_on(optional_content);
    if (!on) return fail(on.error());
    if (!*on) return Layers::Unknown;
    return **on ? Layers::Shown : Layers::Hidden;
  }
  if (!type->is_name("OCMD") || dictionary->find("VE") != nullptr) return Layers::Unknown;
  auto groups = resolved_entry(*dictionary, "OCGs");
  if (!groups) return fail(groups.error());
  Value::Array members;
  if (groups->is(Value::Kind::Array)) {
    members = groups->items();
  } else if (const Value* one = dictionary->find("OCGs"); one != nullptr && one->is(Value::Kind::Reference)) {
    members.push_back(*one);
  }
  // A membership naming no group does not hide.
  if (members.empty()) return Layers::Shown;
  std::size_t on_count = 0;
  for (const Value& member : members) {
    auto on = group_on(member);
    if (!on) return fail(on.error());
    if (!*on) return Layers::Unknown;
    if (**on) ++on_count;
  }
  // mupdf reads no other policy than AnyOn, the default.
  auto policy = resolved_entry(*dictionary, "P");
  if (!policy) return fail(policy.error());
  if (!policy->is_null() && !policy->is_name("AnyOn")) return Layers::Unknown;
  return on_count > 0 ? Layers::Shown : Layers::Hidden;
}

// Whether poppler draws a border around a link without an appearance: a width from /BS, else from
// /Border (1 by default), and a colour that is not the empty array.
Result<bool, RedactFailure> CoveredAnnotations::link_border_shown(const Value& link) {
  auto colour = resolved_entry(link, "C");
  if (!colour) return fail(colour.error());
  if (colour->is(Value::Kind::Array) && colour->items().empty()) return false;
  double width = 1;
  auto style = resolved_entry(link, "BS");
  if (!style) return fail(style.error());
  auto border = resolved_entry(link, "Border");
  if (!border) return fail(border.error());
  if (style->is(Value::Kind::Dictionary)) {
    auto w = resolved_entry(*style, "W");
    if (!w) return fail(w.error());
    if (w->is_number()) width = w->as_number();
  } else if (border->is(Value::Kind::Array) && border->items().size() >= 3) {
    auto w = resolved(border->items()[2]);
    if (!w) return fail(w.error());
    width = w->is_number() ? w->as_number() : 0;
  }
  return std::isfinite(width) && width > 0;
}

int CoveredAnnotations::page_rotation(std::size_t index) {
  auto found = document_.inherited_page_attribute(index, "Rotate");
  if (!found) return 0;
  auto value = document_.resolve(*found);
  if (!value || !value->is(Value::Kind::Integer)) return 0;
  return static_cast<int>(((value->as_integer() % 360) + 360) % 360);
}

// The first four items of /Rect as the most lenient reader takes them: an item that is no number,
// or is missing, reads as 0. None when nothing can be drawn there.
Result<std::optional<Box>, RedactFailure> CoveredAnnotations::rectangle(const Value& annotation) {
  auto rect = resolved_entry(annotation, "Rect");
  if (!rect) return fail(rect.error());
  if (!rect->is(Value::Kind::Array)) return std::optional<Box>();
  std::array<double, 4> numbers{};
  for (std::size_t i = 0; i < numbers.size() && i < rect->items().size(); ++i) {
    auto number = resolved(rect->items()[i]);
    if (!number) return fail(number.error());
    if (number->is_number()) numbers[i] = number->as_number();
  }
  const Box box{std::min(numbers[0], numbers[2]), std::min(numbers[1], numbers[3]), std::max(numbers[0], numbers[2]),
                std::max(numbers[1], numbers[3])};
  if (!(box.right > box.left && box.top > box.bottom)) return std::optional<Box>();
  return std::optional<Box>(box);
}

// The normal appearance: a stream, or the stream of the state /AS names.
Result<CoveredAnnotations::Appearance, RedactFailure> CoveredAnnotations::normal_appearance(const Value& annotation) {
  auto appearances = resolved_entry(annotation, "AP");
  if (!appearances) return fail(appearances.error());
  const Value* normal = appearances->find("N");
  if (!appearances->is(Value::Kind::Dictionary) || normal == nullptr) return Appearance{};
  const auto stream_at = [&](const Value& entry) -> Result<Appearance, RedactFailure> {
    if (!entry.is(Value::Kind::Reference)) return Appearance{};
    auto target = read(entry.as_reference());
    if (!target) return fail(target.error());
    if (!target->is(Value::Kind::Stream)) return Appearance{};
    return Appearance{Appearance::Kind::Stream, entry.as_reference(), std::move(target).value()};
  };
  auto direct = stream_at(*normal);
  if (!direct || direct->kind == Appearance::Kind::Stream) return direct;
  auto states = resolved(*normal);
  if (!states) return fail(states.error());
  if (!states->is(Value::Kind::Dictionary)) return Appearance{};
  auto state = resolved_entry(annotation, "AS");
  if (!state) return fail(state.error());
  // A state without an appearance of its own shows nothing.
  const Value* chosen = state->is(Value::Kind::Name) ? states->find(state->text()) : nullptr;
  if (chosen == nullptr) return Appearance{Appearance::Kind::Nothing, {}, {}};
  return stream_at(*chosen);
}

// How readers place an appearance: its box carried by its matrix, then fitted onto the rectangle.
Result<CoveredAnnotations::Placement, RedactFailure> CoveredAnnotations::placement(const Value& stream,
                                                                                   const Box& box) {
  std::array<double, 4> bbox{};
  std::array<double, 6> matrix{1, 0, 0, 1, 0, 0};
  const auto numbers_of = [&](std::string_view key, std::span<double> out, bool needed) -> Result<bool, RedactFailure> {
    auto value = resolved_entry(stream, key);
    if (!value) return fail(value.error());
    if (value->is_null() && !needed) return true;
    if (!value->is(Value::Kind::Array) || value->items().size() != out.size()) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
      auto number = resolved(value->items()[i]);
      if (!number) return fail(number.error());
      if (!number->is_number() || !usable(number->as_number())) return false;
      out[i] = number->as_number();
    }
    return true;
  };
  auto bbox_read = numbers_of("BBox", bbox, true);
  if (!bbox_read) return fail(bbox_read.error());
  auto matrix_read = numbers_of("Matrix", matrix, false);
  if (!matrix_read) return fail(matrix_read.error());
  if (!*bbox_read || !*matrix_read) return Placement{Placement::Kind::Unreadable, {}};

  constexpr double kFar = std::numeric_limits<double>::infinity();
  Box carried{kFar, kFar, -kFar, -kFar};
  for (const auto& [x, y] : corners(Box{bbox[0], bbox[1], bbox[2], bbox[3]})) {
    const double px = matrix[0] * x + matrix[2] * y + matrix[4];
    const double py = matrix[1] * x + matrix[3] * y + matrix[5];
    carried = Box{std::min(carried.left, px), std::min(carried.bottom, py), std::max(carried.right, px),
                  std::max(carried.top, py)};
  }
  // An appearance without area draws nothing.
  if (!(carried.right > carried.left && carried.top > carried.bottom)) return Placement{Placement::Kind::Nothing, {}};
  AppearanceFit fit;
  fit.sx = (box.right - box.left) / (carried.right - carried.left);
  fit.sy = (box.top - box.bottom) / (carried.top - carried.bottom);
  fit.tx = box.left - carried.left * fit.sx;
  fit.ty = box.bottom - carried.bottom * fit.sy;
  const bool sane = usable(fit.sx) && usable(fit.sy) && usable(fit.tx) && usable(fit.ty) && fit.sx >= kMinScale &&
                    fit.sy >= kMinScale;
  return Placement{sane ? Placement::Kind::Drawn : Placement::Kind::OutOfScale, fit};
}

// Readers draw an appearance that calls itself no form all the same, but refuse to run it as a
// form of the page; and they draw an annotation's appearance whatever optional content its own
// dictionary names, which they would honour in a form of the page. Such an appearance is drawn
// through a copy that is a form without /OC. None when its data cannot be read.
Result<std::optional<ObjectRef>, RedactFailure> CoveredAnnotations::as_form(const Appearance& appearance,
                                                                            pdf::IncrementalUpdate& update) {
  const Value* subtype = appearance.stream.find("Subtype");
  if (subtype != nullptr && subtype->is_name("Form") && appearance.stream.find("OC") == nullptr) {
    return std::optional<ObjectRef>(appearance.ref);
  }
  auto data = document_.stream_data(appearance.ref, kMaxCopiedAppearance);
  if (!data) return std::optional<ObjectRef>();
  Value dictionary = Value::dictionary();
  for (const auto& [key, value] : appearance.stream.entries()) {
    if (key == "Length" || key == "Filter" || key == "DecodeParms" || key == "DL" || key == "F" || key == "FFilter" ||
        key == "FDecodeParms" || key == "OC") {
      continue;
    }
    dictionary.set(key, value);
  }
  dictionary.set("Type", Value::name("XObject"));
  dictionary.set("Subtype", Value::name("Form"));
  auto copy = update.add_compressed_stream(std::move(dictionary), *data);
  if (!copy) return fail(RedactFailure{RedactError::Other, pdf::error_text(copy.error())});
  return std::optional<ObjectRef>(*copy);
}

// An annotation a shape covers in part: how its appearance is drawn into the page, none when it
// shows nothing, or a refusal when readers would not show what we can draw.
Result<std::optional<CoveredAnnotations::Drawing>, RedactFailure> CoveredAnnotations::drawing_in_view(
    std::size_t index, const Value& annotation, std::optional<ObjectRef> ref, const Box& box,
    pdf::IncrementalUpdate& update) {
  const auto refuse = [&](std::string_view reason) {
    return fail(unsafe(partly_covered(index, annotation, box, reason)));
  };
  auto flags_value = resolved_entry(annotation, "F");
  if (!flags_value) return fail(flags_value.error());
  const std::int64_t flags = flags_value->is(Value::Kind::Integer) ? flags_value->as_integer() : 0;
  // Readers on screen leave out what is hidden or not to be viewed, and show what is not to be
  // printed all the same.
  if ((flags & (kHidden | kNoView)) != 0) return std::optional<Drawing>();
  std::optional<Value> optional_content;
  if (const Value* oc = annotation.find("OC"); oc != nullptr) {
    auto state = layers_state(*oc);
    if (!state) return fail(state.error());
    if (*state == Layers::Hidden) return std::optional<Drawing>();
    if (*state == Layers::Unknown) return refuse(texts::kShownInOptionalContent);
    // Drawn inside the same optional content, so that it goes when the group is turned off.
    optional_content = *oc;
  }
  const std::string subtype = subtype_of(annotation);
  // mupdf draws no link and no popup; poppler and PDF.js draw their appearances (poppler a popup
  // only without a parent), poppler a link's border.
  if (subtype == "Link" || subtype == "Popup") return refuse(texts::kNotShownByEveryReader);
  if ((flags & kNoRotate) != 0 && page_rotation(index) != 0) return refuse(texts::kAppearanceDoesNotTurn);

  auto appearance = normal_appearance(annotation);
  if (!appearance) return fail(appearance.error());
  if (subtype == "Widget") {
    auto regenerated = regenerated_by_readers(annotation);
    if (!regenerated) return fail(regenerated.error());
    if (*regenerated || appearance->kind == Appearance::Kind::Missing) {
      // Readers draw the field from its value: it is drawn so here too.
      auto drawings = field_drawings(update);
      if (!drawings) return fail(drawings.error());
      const freetext::FieldDrawings& fields = **drawings;
      if (ref) {
        if (const auto why = fields.undrawn.find(*ref); why != fields.undrawn.end()) {
          switch (why->second) {
            case freetext::UndrawnField::ListBox: return refuse(texts::kListBoxRedrawn);
            case freetext::UndrawnField::Characters: return refuse(texts::kCharactersNotDrawable);
            case freetext::UndrawnField::ButtonWithoutAppearance: return refuse(texts::kNoStoredAppearance);
            case freetext::UndrawnField::Unreadable: return refuse(texts::kAppearanceUnreadable);
          }
        }
        const auto drawn = std::find_if(fields.drawn.begin(), fields.drawn.end(),
                                        [&](const freetext::FieldAppearance& f) { return f.widget == *ref; });
        if (drawn != fields.drawn.end()) {
          if (!drawn->shows_text && !drawn->shows_background && !drawn->shows_border) return std::optional<Drawing>();
          // Without a stored appearance PDF.js draws no field at all, whatever its value.
          if (!*regenerated) return refuse(texts::kNoStoredAppearance);
          if (drawn->shows_border) return refuse(texts::kBorderDrawnByEachReader);
          if (drawn->shows_text) return refuse(texts::kTextPlacedByEachReader);
          auto placed = placement(drawn->stream_dictionary, box);
          if (!placed) return fail(placed.error());
          if (placed->kind == Placement::Kind::Nothing) return std::optional<Drawing>();
          if (placed->kind != Placement::Kind::Drawn) return refuse(texts::kAppearanceOutOfScale);
          const ObjectRef form = update.add_stream(drawn->stream_dictionary, drawn->content);
          return std::optional<Drawing>(Drawing{form, placed->fit, optional_content});
        }
      }
      // Buttons keep the state they show; another widget the field tree does not reach is not
      // drawn from a value here.
      if (*regenerated) {
        auto type = field_type(annotation);
        if (!type) return fail(type.error());
        if (*type != "Btn") return refuse(texts::kAppearanceRedrawnByReaders);
      }
    }
  }
  if (appearance->kind == Appearance::Kind::Nothing) return std::optional<Drawing>();
  if (appearance->kind == Appearance::Kind::Missing) return refuse(texts::kNoStoredAppearance);
  auto placed = placement(appearance->stream, box);
  if (!placed) return fail(placed.error());
  switch (placed->kind) {
    case Placement::Kind::Drawn: break;
    case Placement::Kind::Nothing: return std::optional<Drawing>();
    case Placement::Kind::Unreadable: return refuse(texts::kAppearanceUnreadable);
    case Placement::Kind::OutOfScale: return refuse(texts::kAppearanceOutOfScale);
  }
  auto form = as_form(*appearance, update);
  if (!form) return fail(form.error());
  if (!*form) return refuse(texts::kAppearanceUnreadable);
  return std::optional<Drawing>(Drawing{**form, placed->fit, optional_content});
}

Result<std::string, RedactFailure> CoveredAnnotations::take_from_page(std::size_t index, Value& page,
                                                                      std::span<const Shape> shapes,
                                                                      pdf::IncrementalUpdate& update) {
  const Value* annots_entry = page.find("Annots");
  if (annots_entry == nullptr) return std::string();
  auto annots = resolved(*annots_entry);
  if (!annots) return fail(annots.error());
  if (!annots->is(Value::Kind::Array) || annots->items().empty()) return std::string();
  std::vector<Box> reach;
  reach.reserve(shapes.size());
  for (const Shape& shape : shapes) reach.push_back(grown(painted_box(shape), kRounding));

  const Value::Array& items = annots->items();
  std::vector<bool> removed(items.size(), false);
  std::set<ObjectRef> removed_refs;
  std::set<ObjectRef> their_popups;
  std::vector<std::pair<std::size_t, std::optional<ObjectRef>>> popups;  // where each popup is, and whose
  std::vector<Drawing> drawings;
  for (std::size_t at = 0; at < items.size(); ++at) {
    auto read_annotation = resolved(items[at]);
    if (!read_annotation) return fail(read_annotation.error());
    const Value& annotation = *read_annotation;
    if (!annotation.is(Value::Kind::Dictionary)) continue;
    const std::string subtype = subtype_of(annotation);
    if (subtype == "Popup") {
      const Value* parent = annotation.find("Parent");
      const bool known = parent != nullptr && parent->is(Value::Kind::Reference);
      popups.emplace_back(at, known ? std::optional<ObjectRef>(parent->as_reference()) : std::nullopt);
    }
    // Links and popups without an appearance draw nothing (but for a link's border): a popup
    // stays with its annotation, a link stays clickable unless a shape covers it whole (its
    // target would show under the box).
    bool draws_nothing = (subtype == "Link" || subtype == "Popup") && annotation.find("AP") == nullptr;
    if (draws_nothing && subtype == "Link") {
      auto border = link_border_shown(annotation);
      if (!border) return fail(border.error());
      draws_nothing = !*border;
    }
    if (draws_nothing && subtype == "Popup") continue;
    auto box = rectangle(annotation);
    if (!box) return fail(box.error());
    if (!*box || std::none_of(reach.begin(), reach.end(), [&](const Box& r) { return overlaps(r, **box); })) continue;
    const bool whole = std::any_of(shapes.begin(), shapes.end(), [&](const Shape& s) { return covers_whole(s, **box); });
    if (draws_nothing && !whole) continue;

    // Under a shape: the annotation leaves the page.
    removed[at] = true;
    if (items[at].is(Value::Kind::Reference)) {
      removed_refs.insert(items[at].as_reference());
      if (subtype == "Widget") removed_widgets_.insert(items[at].as_reference());
    }
    if (const Value* popup = annotation.find("Popup"); popup != nullptr && popup->is(Value::Kind::Reference)) {
      their_popups.insert(popup->as_reference());
    }
    if (whole) continue;
    // Partly in view: what readers drew there is drawn into the page instead.
    const std::optional<ObjectRef> ref =
        items[at].is(Value::Kind::Reference) ? std::optional<ObjectRef>(items[at].as_reference()) : std::nullopt;
    auto drawing = drawing_in_view(index, annotation, ref, **box, update);
    if (!drawing) return fail(drawing.error());
    if (*drawing) drawings.push_back(**drawing);
  }
  for (const auto& [at, parent] : popups) {
    const bool named = items[at].is(Value::Kind::Reference) && their_popups.contains(items[at].as_reference());
    if (named || (parent && removed_refs.contains(*parent))) removed[at] = true;
  }
  if (std::none_of(removed.begin(), removed.end(), [](bool r) { return r; })) return std::string();

  Value::Array kept;
  for (std::size_t at = 0; at < items.size(); ++at) {
    if (!removed[at]) kept.push_back(items[at]);
  }
  if (kept.empty()) {
    page.erase("Annots");
  } else {
    page.set("Annots", Value::array(std::move(kept)));
  }
  if (drawings.empty()) return std::string();
  return draw_through_resources(index, page, drawings);
}

// The forms join the page's resources under names of their own. Resources the page inherits are
// copied onto it; resources of its own that are no dictionary leave readers guessing.
Result<std::string, RedactFailure> CoveredAnnotations::draw_through_resources(std::size_t index, Value& page,
                                                                              std::span<const Drawing> drawings) {
  Value resources;
  if (const Value* own = page.find("Resources")) {
    auto value = resolved(*own);
    if (!value) return fail(value.error());
    resources = std::move(value).value();
  } else {
    auto inherited = document_.inherited_page_attribute(index, "Resources");
    if (inherited) {
      auto value = resolved(*inherited);
      if (!value) return fail(value.error());
      resources = std::move(value).value();
    }
    if (resources.is_null()) resources = Value::dictionary();
  }
  if (!resources.is(Value::Kind::Dictionary)) {
    return fail(unsafe("page " + std::to_string(index + 1) + " : " + std::string(texts::kPageResourcesUnreadable)));
  }
  auto xobjects = resolved_entry(resources, "XObject");
  if (!xobjects) return fail(xobjects.error());
  Value forms = xobjects->is(Value::Kind::Dictionary) ? std::move(xobjects).value() : Value::dictionary();
  auto property_lists = resolved_entry(resources, "Properties");
  if (!property_lists) return fail(property_lists.error());
  Value properties =
      property_lists->is(Value::Kind::Dictionary) ? std::move(property_lists).value() : Value::dictionary();
  bool properties_added = false;
  std::string content;
  std::size_t number = 0;
  for (const Drawing& drawing : drawings) {
    std::string name;
    do {
      name = "TarvixAnnot" + std::to_string(number++);
    } while (forms.find(name) != nullptr || properties.find(name) != nullptr);
    forms.set(name, Value::reference(drawing.form));
    // An annotation's optional content marks its drawing, which readers then show as they showed it.
    if (drawing.optional_content) {
      properties.set(name, *drawing.optional_content);
      properties_added = true;
      content += "/OC ";
      pdf::append_name(content, name);
      content += " BDC\n";
    }
    append_fit(content, drawing.fit, name);
    if (drawing.optional_content) content += "EMC\n";
  }
  resources.set("XObject", std::move(forms));
  if (properties_added) resources.set("Properties", std::move(properties));
  page.set("Resources", std::move(resources));
  return content;
}

Result<std::optional<Value::Array>, RedactFailure> CoveredAnnotations::without_removed(const Value::Array& kids,
                                                                                       int depth) {
  if (depth > kMaxFieldDepth) return fail(unsafe(std::string(texts::kFieldTreeTooDeep)));
  bool changed = false;
  Value::Array out;
  for (const Value& item : kids) {
    if (!item.is(Value::Kind::Reference)) {
      out.push_back(item);
      continue;
    }
    const ObjectRef ref = item.as_reference();
    if (removed_widgets_.contains(ref) || dropped_.contains(ref)) {
      dropped_.insert(ref);
      changed = true;
      continue;
    }
    if (!visited_.insert(ref).second) {
      out.push_back(item);
      continue;
    }
    auto node = read(ref);
    if (!node) return fail(node.error());
    auto node_kids = resolved_entry(*node, "Kids");
    if (!node_kids) return fail(node_kids.error());
    if (!node_kids->is(Value::Kind::Array)) {
      out.push_back(item);
      continue;
    }
    auto below = without_removed(node_kids->items(), depth + 1);
    if (!below) return fail(below.error());
    if (!*below) {
      out.push_back(item);
      continue;
    }
    changed = true;
    // A field whose every widget went has nothing left to show or fill.
    if ((*below)->empty() && subtype_of(*node) != "Widget") {
      dropped_.insert(ref);
      continue;
    }
    Value field = std::move(node).value();
    field.set("Kids", Value::array(std::move(**below)));
    changed_fields_[ref] = std::move(field);
    out.push_back(item);
  }
  if (!changed) return std::optional<Value::Array>();
  return std::optional<Value::Array>(std::move(out));
}

Result<Done, RedactFailure> CoveredAnnotations::update_form(pdf::IncrementalUpdate& update,
                                                            std::span<const ObjectRef> replaced) {
  if (removed_widgets_.empty()) return Done{};
  const Value* root = document_.trailer().find("Root");
  if (root == nullptr || !root->is(Value::Kind::Reference)) return Done{};
  auto catalog = read(root->as_reference());
  if (!catalog) return fail(catalog.error());
  const Value* form_entry = catalog->find("AcroForm");
  if (!catalog->is(Value::Kind::Dictionary) || form_entry == nullptr) return Done{};
  auto form = resolved(*form_entry);
  if (!form) return fail(form.error());
  if (!form->is(Value::Kind::Dictionary)) return Done{};
  auto fields = resolved_entry(*form, "Fields");
  if (!fields) return fail(fields.error());
  if (!fields->is(Value::Kind::Array)) return Done{};

  auto new_fields = without_removed(fields->items(), 0);
  if (!new_fields) return fail(new_fields.error());
  Value new_form = *form;
  bool form_changed = false;
  if (*new_fields) {
    new_form.set("Fields", Value::array(std::move(**new_fields)));
    form_changed = true;
  }
  auto order = resolved_entry(*form, "CO");
  if (!order) return fail(order.error());
  if (order->is(Value::Kind::Array)) {
    Value::Array kept;
    for (const Value& item : order->items()) {
      if (!item.is(Value::Kind::Reference) || !dropped_.contains(item.as_reference())) kept.push_back(item);
    }
    if (kept.size() != order->items().size()) {
      new_form.set("CO", Value::array(std::move(kept)));
      form_changed = true;
    }
  }

  // Each object is written once in a revision: a form sharing an object with a changed page (or
  // with itself) would lose one of the two changes.
  std::set<ObjectRef> taken(replaced.begin(), replaced.end());
  const auto claim = [&](ObjectRef ref) { return taken.insert(ref).second; };
  const RedactFailure tangled = unsafe(std::string(texts::kFormTangled));
  for (auto& [ref, field] : changed_fields_) {
    if (!claim(ref)) return fail(tangled);
    update.replace_object(ref, std::move(field));
  }
  if (!form_changed) return Done{};
  if (form_entry->is(Value::Kind::Reference)) {
    if (!claim(form_entry->as_reference())) return fail(tangled);
    update.replace_object(form_entry->as_reference(), std::move(new_form));
  } else {
    if (!claim(root->as_reference())) return fail(tangled);
    Value new_catalog = std::move(catalog).value();
    new_catalog.set("AcroForm", std::move(new_form));
    update.replace_object(root->as_reference(), std::move(new_catalog));
  }
  return Done{};
}

}  // namespace tarvix::cover
