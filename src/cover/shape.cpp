/*
 * Reads redaction shapes from a command's JSON and turns their colour text into components. A
 * shape comes either as an object keyed by the names in kFields or as an array of the values in
 * that order. Both forms go through read_field, which picks the member by its position in kFields,
 * so the table and the switch must keep the same order.
 */
#include "cover/shape.h"

#include <array>
#include <limits>

#include "base/hex_digits.h"

namespace tarvix::cover {
namespace {

// Indexed by the ShapeKind value in both directions, so the order must follow the enum, from
// Rectangle 0 to Freehand 3.
constexpr std::array<std::string_view, 4> kKindNames = {"rectangle", "rounded", "ellipse",
                                                        "freehand"};
// Position i here is case i in read_field and element i of the array form.
constexpr std::array<std::string_view, 8> kFields = {"page", "left",  "bottom", "right",
                                                     "top",  "kind", "color",  "points"};

std::string field_error(std::string_view field, std::string_view what) {
  return "invalid value for `" + std::string(field) + "`: expected " + std::string(what);
}

// The name may come as a string or as an object with one key whose value is null, e.g. {"ellipse":
// null} gives "ellipse"; {"ellipse": 1} is rejected before any name is looked up.
Result<ShapeKind, std::string> kind_from_json(const Json& json) {
  std::string name;
  if (json.is_string()) {
    name = json.get<std::string>();
  } else if (json.is_object() && json.size() == 1 && json.begin().value().is_null()) {
    name = json.begin().key();
  } else {
    return fail(field_error("kind", "a shape kind name"));
  }
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (name == kKindNames[i]) return static_cast<ShapeKind>(i);
  }
  return fail("unknown variant `" + name +
              "`, expected one of `rectangle`, `rounded`, `ellipse`, `freehand`");
}

Result<double, std::string> number_from_json(const Json& json, std::string_view field) {
  if (!json.is_number()) return fail(field_error(field, "a number"));
  return json.get<double>();
}

// One field by its position in the record; `json` is that field's value.
Result<bool, std::string> read_field(Shape& shape, std::size_t index, const Json& json) {
  const std::string_view field = kFields[index];
  switch (index) {
    case 0: {
      // The page must be a non-negative integer that fits 32 bits: 4294967295 passes, while
      // 4294967296 and -1 fail.
      if (!json.is_number_unsigned() ||
          json.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return fail(field_error(field, "an unsigned 32-bit integer"));
      }
      shape.page = static_cast<std::uint32_t>(json.get<std::uint64_t>());
      return true;
    }
    case 1: case 2: case 3: case 4: {
      auto number = number_from_json(json, field);
      if (!number) return fail(number.error());
      // Fields 1 to 4 map to these in order, so index 2 writes bottom.
      double* targets[] = {&shape.left, &shape.bottom, &shape.right, &shape.top};
      *targets[index - 1] = *number;
      return true;
    }
    case 5: {
      auto kind = kind_from_json(json);
      if (!kind) return fail(kind.error());
      shape.kind = *kind;
      return true;
    }
    case 6: {
      if (!json.is_string()) return fail(field_error(field, "a string"));
      // Any string is kept as given; checking "#rrggbb" is left to parse_hex_color.
      shape.color = json.get<std::string>();
      return true;
    }
    default: {
      // null, like a key left out, leaves points empty; a single non-number item rejects the whole
      // list.
      if (json.is_null()) {
        shape.points.reset();
        return true;
      }
      if (!json.is_array()) return fail(field_error(field, "a list of numbers or null"));
      std::vector<double> points;
      points.reserve(json.size());
      for (const Json& item : json) {
        auto number = number_from_json(item, field);
        if (!number) return fail(number.error());
        points.push_back(*number);
      }
      shape.points = std::move(points);
      return true;
    }
  }
}

}  // namespace

std::optional<Rgb> parse_hex_color(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::array<double, 3> components{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = hex_value(text[1 + 2 * i]);
    const int low = hex_value(text[2 + 2 * i]);
    if (high < 0 || low < 0) return std::nullopt;
    // Two digits make one byte scaled to 0..1, e.g. "#FF8000" gives 1.0, 128/255 ≈ 0.502 and 0.0.
    components[i] = static_cast<double>(high * 16 + low) / 255.0;
  }
  return Rgb{components[0], components[1], components[2]};
}

std::string_view kind_name(ShapeKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

Result<Shape, std::string> shape_from_json(const Json& json) {
  Shape shape;
  if (json.is_array()) {
    // Seven elements leave points unset, and elements after the eighth are ignored because count
    // stops at kFields.size().
    if (json.size() < 7) {
      return fail("invalid length " + std::to_string(json.size()) +
                  ", expected struct Shape with 8 elements");
    }
    const std::size_t count = std::min<std::size_t>(json.size(), kFields.size());
    for (std::size_t i = 0; i < count; ++i) {
      auto read = read_field(shape, i, json[i]);
      if (!read) return fail(read.error());
    }
    return shape;
  }
  if (!json.is_object()) return fail(std::string("invalid type, expected struct Shape"));
  // Keys are looked up in record order, so the first bad or missing field is the one reported.
  // Keys not in kFields are ignored, and only points may be absent.
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    auto it = json.find(kFields[i]);
    if (it == json.end()) {
      if (i == 7) continue;
      return fail("missing field `" + std::string(kFields[i]) + "`");
    }
    auto read = read_field(shape, i, *it);
    if (!read) return fail(read.error());
  }
  return shape;
}

Result<std::vector<Shape>, std::string> shapes_from_json(const Json& json) {
  if (!json.is_array()) return fail(std::string("invalid type, expected a list of shapes"));
  std::vector<Shape> shapes;
  shapes.reserve(json.size());
  // The first invalid shape fails the whole list with that shape's text and no position.
  for (const Json& item : json) {
    auto shape = shape_from_json(item);
    if (!shape) return fail(shape.error());
    shapes.push_back(std::move(shape).value());
  }
  return shapes;
}

}  // namespace tarvix::cover
