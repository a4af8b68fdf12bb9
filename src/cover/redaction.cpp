/*
 * Paints redaction shapes over PDF pages as an incremental revision appended to the original
 * bytes. redaction_revision checks the shapes, loads the bytes in place, groups the shapes by page
 * object, lists every page's content streams, and reads each distinct listing once while earlier
 * pages are scanned for their save/restore balance. Each page then has covered annotations taken
 * off it, and its old content is wrapped between an opening stream of q operators and a closing
 * stream that restores and paints the shapes. The form's field tree is updated last, and the
 * revision must reload joined to the bytes. write_redaction_copy and draw_redaction_shapes append
 * that revision to a file copy or to a byte vector.
 */
#include "cover/redaction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "content/content_operation.h"
#include "content/content_token.h"
#include "cover/content_scans.h"
#include "cover/covered_annotations.h"
#include "content/old_content.h"
#include "cover/page_box.h"
#include "base/file_copy.h"
#include "base/file_io.h"
#include "pdf/content_reader.h"
#include "pdf/document.h"
#include "pdf/incremental_writer.h"
#include "pdf/serializer.h"
#include "base/internal_texts.h"

namespace tarvix::cover {

using content::StateBalance;
using content::OldContent;
using content::ReadRefusal;
using content::read_old_content;
using content::ContentScan;
namespace {

using pdf::ObjectRef;
using pdf::Value;

// Bézier handle length for a quarter circle.
constexpr double kKappa = 0.55228475;
// Least width and height a shape may have, in user-space units; is_valid_shape refuses anything
// smaller.
constexpr double kMinExtent = 0.5;

RedactFailure failure(RedactError kind, std::string detail = {}) {
  return RedactFailure{kind, std::move(detail)};
}

RedactFailure other(const pdf::PdfError& error) {
  return failure(RedactError::Other, pdf::error_text(error));
}

bool all_finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The page's old content as the items of its new /Contents array, in their order.
std::vector<Value> old_content_items(const pdf::Document& document, const Value& page) {
  // Three forms are accepted: a direct array, a reference to an array, or a reference to anything
  // else, taken as one stream and kept as the single item so the new array still points at it. A
  // missing /Contents, a direct non-array value or an unreadable target gives no items, and the
  // shapes are then painted over no old content.
  const Value* contents = page.find("Contents");
  if (contents == nullptr) return {};
  if (contents->is(Value::Kind::Array)) return contents->items();
  if (!contents->is(Value::Kind::Reference)) return {};
  auto target = document.object(contents->as_reference());
  if (!target || target->is_null()) return {};
  if (target->is(Value::Kind::Array)) return target->items();
  return {*contents};
}

// The value `value` names, or itself; null when it cannot be read.
Value resolved_or_null(const pdf::Document& document, const Value& value) {
  auto target = document.resolve(value);
  return target ? std::move(target).value() : Value();
}

// poppler paints an "rg" colour in the /DefaultRGB colour space of the resources in force, where
// mupdf and PDF.js paint it as given: on a page whose resources name one, the shapes are painted
// by a form whose own resources name DeviceRGB as its default, and the user sees the colour picked
// in every reader. Returns the form's name in the page's resources (changed in place), or "" for
// a page that needs none.
Result<std::string, RedactFailure> shapes_form(const pdf::Document& document, std::size_t index, Value& page,
                                               std::span<const Shape> shapes, pdf::IncrementalUpdate& update) {
  // The page's own /Resources wins over inherited ones; whichever is used is resolved into a copy,
  // and that copy, once given the form, is set on the page itself, so inherited resources become
  // the page's own.
  const Value* own = page.find("Resources");
  Value resources;
  if (own != nullptr) {
    resources = resolved_or_null(document, *own);
  } else if (auto inherited = document.inherited_page_attribute(index, "Resources")) {
    resources = resolved_or_null(document, *inherited);
  }
  // Without a resources dictionary, a colour-space dictionary or a /DefaultRGB entry, the page
  // needs no form and the caller paints the shapes directly.
  if (!resources.is(Value::Kind::Dictionary)) return std::string();
  const Value* spaces = resources.find("ColorSpace");
  if (spaces == nullptr) return std::string();
  const Value space_dictionary = resolved_or_null(document, *spaces);
  if (!space_dictionary.is(Value::Kind::Dictionary) || space_dictionary.find("DefaultRGB") == nullptr) {
    return std::string();
  }

  // Starts from the first shape: the caller passes one page's shape list, never empty, since
  // by_page only holds pages that got a shape.
  Box box = painted_box(shapes.front());
  for (const Shape& shape : shapes) {
    const Box painted = painted_box(shape);
    box = Box{std::min(box.left, painted.left), std::min(box.bottom, painted.bottom), std::max(box.right, painted.right),
              std::max(box.top, painted.top)};
  }
  Value form = Value::dictionary();
  form.set("Type", Value::name("XObject"));
  form.set("Subtype", Value::name("Form"));
  // Rounded outward and padded by one unit so the 2-decimal paths stay inside: a union from 10.3
  // to 99.2 in x gives a BBox from 9 to 101.
  form.set("BBox", Value::array({Value::real(std::floor(box.left) - 1), Value::real(std::floor(box.bottom) - 1),
                                 Value::real(std::ceil(box.right) + 1), Value::real(std::ceil(box.top) + 1)}));
  Value form_spaces = Value::dictionary();
  form_spaces.set("DefaultRGB", Value::name("DeviceRGB"));
  Value form_resources = Value::dictionary();
  form_resources.set("ColorSpace", std::move(form_spaces));
  form.set("Resources", std::move(form_resources));
  // The form's stream is the shapes' own painting with no restores; the restores and the
  // annotation drawing stay in the page's closing stream, which calls this form.
  auto form_ref = update.add_compressed_stream(std::move(form), shapes_content(shapes, 0));
  if (!form_ref) return fail(other(form_ref.error()));

  const Value* xobjects = resources.find("XObject");
  Value forms = xobjects == nullptr ? Value::dictionary() : resolved_or_null(document, *xobjects);
  if (!forms.is(Value::Kind::Dictionary)) forms = Value::dictionary();
  std::string name;
  std::size_t number = 0;
  // The first of TarvixShapes0, TarvixShapes1 and so on that the page's XObject dictionary does
  // not already hold, so no existing resource is shadowed.
  do {
    name = "TarvixShapes" + std::to_string(number++);
  } while (forms.find(name) != nullptr);
  forms.set(name, Value::reference(*form_ref));
  resources.set("XObject", std::move(forms));
  page.set("Resources", std::move(resources));
  return name;
}

}  // namespace

// Every kind but Encrypted shares one message key; the return after the switch covers values
// outside the enumeration.
std::string_view catalogue_key(RedactError error) {
  switch (error) {
    case RedactError::Encrypted: return "redact_password";
    case RedactError::InvalidShape: return "redact_failed";
    case RedactError::UnsafeContent: return "redact_failed";
    case RedactError::UnsafeAnnotation: return "redact_failed";
    case RedactError::Other: return "redact_failed";
  }
  return "redact_failed";
}

// InvalidShape falls back to the generic text when no detail names the shape; Other shows its
// detail as it is.
std::string display_text(const RedactFailure& failure) {
  switch (failure.kind) {
    case RedactError::Encrypted: return std::string(texts::kEncrypted);
    case RedactError::InvalidShape:
      return failure.detail.empty() ? std::string(texts::kInvalidShape) : texts::invalid_shape_text(failure.detail);
    case RedactError::UnsafeContent: return texts::unsafe_content_text(failure.detail);
    case RedactError::UnsafeAnnotation: return texts::unsafe_annotation_text(failure.detail);
    case RedactError::Other: return failure.detail;
  }
  return failure.detail;
}

// Refuses non-finite edges or points, a shape less than kMinExtent wide or tall, a freehand shape
// with fewer than three points or an odd count of coordinates, and a colour parse_hex_color
// rejects.
bool is_valid_shape(const Shape& shape) {
  if (!all_finite({shape.left, shape.bottom, shape.right, shape.top})) return false;
  if (shape.points && !std::all_of(shape.points->begin(), shape.points->end(),
                                   [](double v) { return std::isfinite(v); })) {
    return false;
  }
  if (!(shape.top - shape.bottom >= kMinExtent) || !(shape.right - shape.left >= kMinExtent)) {
    return false;
  }
  if (shape.kind == ShapeKind::Freehand) {
    const std::size_t count = shape.points ? shape.points->size() : 0;
    if (count < 6 || count % 2 != 0) return false;
  }
  return parse_hex_color(shape.color).has_value();
}

// Every number is rounded to two decimals and followed by a space, so an operator can be appended
// straight after.
void write_number_2dp(std::string& out, double value) {
  pdf::append_rounded(out, value, 2);
  out += ' ';
}

void write_point_2dp(std::string& out, double x, double y) {
  write_number_2dp(out, x);
  write_number_2dp(out, y);
}

void write_curve_2dp(std::string& out, double x1, double y1, double x2, double y2, double x3,
                     double y3) {
  write_point_2dp(out, x1, y1);
  write_point_2dp(out, x2, y2);
  write_point_2dp(out, x3, y3);
  out += "c\n";
}

// x and y are the lower-left corner and w, h the size; the caller fills the path with f.
void write_shape_path(std::string& out, const Shape& shape) {
  const double x = shape.left;
  const double y = shape.bottom;
  const double w = shape.right - shape.left;
  const double h = shape.top - shape.bottom;
  switch (shape.kind) {
    case ShapeKind::Rectangle:
      write_point_2dp(out, x, y);
      write_point_2dp(out, w, h);
      out += "re\n";
      break;
    case ShapeKind::Rounded: {
      // The corner radius is a fifth of the shorter side, with kKappa handles approximating
      // quarter circles: a 100 by 40 shape gets r 8 and handles of about 4.42. The outline runs
      // counter-clockwise from the bottom edge.
      const double r = 0.2 * std::min(w, h);
      const double k = kKappa * r;
      write_point_2dp(out, x + r, y);
      out += "m\n";
      write_point_2dp(out, x + w - r, y);
      out += "l\n";
      write_curve_2dp(out, x + w - r + k, y, x + w, y + r - k, x + w, y + r);
      write_point_2dp(out, x + w, y + h - r);
      out += "l\n";
      write_curve_2dp(out, x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h);
      write_point_2dp(out, x + r, y + h);
      out += "l\n";
      write_curve_2dp(out, x + r - k, y + h, x, y + h - r + k, x, y + h - r);
      write_point_2dp(out, x, y + r);
      out += "l\n";
      write_curve_2dp(out, x, y + r - k, x + r - k, y, x + r, y);
      out += "h\n";
      break;
    }
    case ShapeKind::Ellipse: {
      // Four Bézier quarters around the centre, starting at the rightmost point and turning
      // counter-clockwise.
      const double rx = w / 2;
      const double ry = h / 2;
      const double cx = x + rx;
      const double cy = y + ry;
      const double u = kKappa * rx;
      const double v = kKappa * ry;
      write_point_2dp(out, cx + rx, cy);
      out += "m\n";
      write_curve_2dp(out, cx + rx, cy + v, cx + u, cy + ry, cx, cy + ry);
      write_curve_2dp(out, cx - u, cy + ry, cx - rx, cy + v, cx - rx, cy);
      write_curve_2dp(out, cx - rx, cy - v, cx - u, cy - ry, cx, cy - ry);
      write_curve_2dp(out, cx + u, cy - ry, cx + rx, cy - v, cx + rx, cy);
      out += "h\n";
      break;
    }
    case ShapeKind::Freehand: {
      // Relies on is_valid_shape having required points; the first pair moves to its point, each
      // later pair draws a line, and h closes back to the start.
      const std::vector<double>& points = *shape.points;
      for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        write_point_2dp(out, points[i], points[i + 1]);
        out += i == 0 ? "m\n" : "l\n";
      }
      out += "h\n";
      break;
    }
  }
}

std::string shapes_content(std::span<const Shape> shapes, int restore_count, std::string_view beneath,
                           std::string_view form) {
  // Closing stream: restore_count Q operators first return to the graphics state the page began
  // with, then the annotations drawn beneath the shapes, then the shapes in their own q/Q pair,
  // either through the named form or painted with their colours in list order, a later shape over
  // an earlier one.
  std::string out;
  for (int i = 0; i < restore_count; ++i) out += "Q\n";
  out += beneath;
  out += "q\n";
  if (!form.empty()) {
    pdf::append_name(out, form);
    out += " Do\nQ\n";
    return out;
  }
  for (const Shape& shape : shapes) {
    // The colour was checked by is_valid_shape, so for validated shapes the fallback is not
    // reached.
    const Rgb color = parse_hex_color(shape.color).value_or(Rgb{});
    write_number_2dp(out, color.r);
    write_number_2dp(out, color.g);
    write_number_2dp(out, color.b);
    out += "rg\n";
    write_shape_path(out, shape);
    out += "f\n";
  }
  out += "Q\n";
  return out;
}

// final is the running count of q minus Q from start, and lowest the smallest value it reaches
// after any Q: content "Q q q" from 0 and 0 ends with final 1 and lowest -1.
StateBalance graphics_state_balance(std::string_view content, StateBalance start) {
  StateBalance balance = start;
  content::visit_content_operations(content, [&balance](const content::ContentOperation& operation) {
    if (operation.operator_name == "q") {
      ++balance.final;
    } else if (operation.operator_name == "Q") {
      --balance.final;
      balance.lowest = std::min(balance.lowest, balance.final);
    }
  });
  return balance;
}

Result<std::string, RedactFailure> redaction_revision(std::span<const std::uint8_t> bytes,
                                                      std::span<const Shape> shapes) {
  // An empty list or any invalid shape is refused before the file is loaded.
  if (shapes.empty()) return fail(failure(RedactError::InvalidShape));
  for (const Shape& shape : shapes) {
    if (!is_valid_shape(shape)) return fail(failure(RedactError::InvalidShape));
  }

  // Both loads read the bytes in place: on a large file each copy would cost more than the
  // revision itself.
  auto loaded = pdf::Document::load_borrowed(bytes);
  if (!loaded) {
    // A file that needs a password is as encrypted as one that opens without it.
    if (loaded.error().kind == pdf::PdfErrorKind::Encrypted) {
      return fail(failure(RedactError::Encrypted, pdf::error_text(loaded.error())));
    }
    return fail(other(loaded.error()));
  }
  const pdf::Document& document = *loaded;
  // A document that loaded but carries /Encrypt or reports itself protected is refused as
  // encrypted too.
  if (document.trailer().find("Encrypt") != nullptr || document.is_protected()) {
    return fail(failure(RedactError::Encrypted));
  }

  // Pages in ascending object order; within a page the shapes keep the list's order.
  std::map<ObjectRef, std::vector<Shape>> by_page;
  // The shown box of each page index, computed once however many shapes it gets.
  std::map<std::uint32_t, PageBox> shown_boxes;
  for (std::size_t index = 0; index < shapes.size(); ++index) {
    const Shape& shape = shapes[index];
    // Page indexes past the document's end are reported as invalid shapes, not as read failures.
    if (shape.page >= document.page_count()) return fail(failure(RedactError::InvalidShape));
    auto ref = document.page_ref(shape.page);
    if (!ref) return fail(other(ref.error()));
    // A shape the page cannot show would be reported as painted without covering anything.
    auto box = shown_boxes.find(shape.page);
    if (box == shown_boxes.end()) box = shown_boxes.emplace(shape.page, shown_page_box(document, shape.page)).first;
    switch (shape_reach(shape, box->second)) {
      case ShapeReach::OnPage: break;
      case ShapeReach::OffPage:
        return fail(failure(RedactError::InvalidShape, texts::shape_off_page_text(index + 1, shape.page + 1)));
      case ShapeReach::TooFar:
        return fail(failure(RedactError::InvalidShape, texts::shape_too_far_text(index + 1, shape.page + 1)));
    }
    by_page[*ref].push_back(shape);
  }

  // One page's job: its dictionary, changed below, the items of its old /Contents, and the balance
  // its scan finds.
  struct PageWork {
    ObjectRef ref;
    Value page;
    std::vector<Value> old_items;
    StateBalance balance;
    const std::vector<Shape>* shapes;
    std::optional<std::size_t> same_as;  // an earlier page that lists the same streams
  };
  std::vector<PageWork> work;
  work.reserve(by_page.size());
  const auto unsafe_page = [](const std::vector<Shape>& page_shapes, const std::string& derailment) {
    const std::size_t number = page_shapes.front().page + 1;
    return failure(RedactError::UnsafeContent, "page " + std::to_string(number) + " : " + derailment);
  };
  // Content too large to read is reported as a plain failure; any other refusal marks the page's
  // content unsafe. Pages are numbered from 1 in the text.
  const auto unread_page = [&unsafe_page](const std::vector<Shape>& page_shapes, const ReadRefusal& refusal) {
    if (!refusal.too_large) return unsafe_page(page_shapes, refusal.why);
    return failure(RedactError::Other, "page " + std::to_string(page_shapes.front().page + 1) + " : " + refusal.why);
  };
  // Every page's streams are known before any is read, so that a stream several pages list is
  // decoded once and kept until its last read. Pages that list the same streams in the same order
  // have the same content (the check reads nothing else): it is read and scanned once.
  pdf::ContentReader reader(document);
  std::optional<RedactFailure> unlisted;  // the first page whose streams cannot be listed
  std::map<std::vector<ObjectRef>, std::size_t> first_listing;
  for (const auto& [ref, page_shapes] : by_page) {
    auto page = document.object(ref);
    // A page that cannot be read or is no dictionary stops the listing; its failure is held until
    // the pages listed before it are read and scanned, so an earlier page's fault is reported
    // first.
    if (!page) {
      unlisted = other(page.error());
      break;
    }
    if (!page->is(Value::Kind::Dictionary)) {
      unlisted = failure(RedactError::Other, std::string(texts::kPageObjectNotDictionary));
      break;
    }
    std::vector<Value> items = old_content_items(document, *page);
    std::optional<std::size_t> same_as;
    // Only a listing made wholly of references can be matched, so a page with a direct item is
    // always read on its own. The map stores the index the page is about to get in work.
    if (std::all_of(items.begin(), items.end(), [](const Value& item) { return item.is(Value::Kind::Reference); })) {
      std::vector<ObjectRef> listing;
      listing.reserve(items.size());
      for (const Value& item : items) listing.push_back(item.as_reference());
      const auto [first, added] = first_listing.emplace(std::move(listing), work.size());
      if (!added) same_as = first->second;
    }
    if (!same_as) {
      for (const Value& item : items) {
        // Announced to the reader so a stream several pages list is decoded once and kept until
        // its last read; pages that repeat an earlier listing announce nothing, since they are
        // never read.
        if (item.is(Value::Kind::Reference)) reader.expect(item.as_reference());
      }
    }
    work.push_back(PageWork{ref, std::move(page).value(), std::move(items), StateBalance{}, &page_shapes, same_as});
  }

  // The pages' content is scanned beside the reading of the next pages; a page is refused for
  // the first fault in page order, whichever check finds it.
  ContentScans scans;
  std::size_t read = 0;
  std::size_t scanned = 0;
  // Takes the finished scans in page order up to the last page read. A page that repeats a listing
  // copies the balance of its first page, which always has a lower index and so is done first; the
  // first derailment found ends the job.
  const auto earlier_scans = [&]() -> std::optional<RedactFailure> {
    for (; scanned < read; ++scanned) {
      PageWork& page = work[scanned];
      if (page.same_as) {
        page.balance = work[*page.same_as].balance;
        continue;
      }
      const ContentScan scan = scans.take();
      if (scan.derailment) return unsafe_page(*page.shapes, *scan.derailment);
      page.balance = scan.balance;
    }
    return std::nullopt;
  };
  // A scan fault on an earlier page wins over the refusal found now, keeping the report in page
  // order.
  const auto refuse = [&](RedactFailure refusal) { return fail(earlier_scans().value_or(std::move(refusal))); };
  for (; read < work.size(); ++read) {
    const PageWork& page = work[read];
    if (page.same_as) continue;
    // Each stream is decoded once, into the joined text the checks read.
    OldContent content = scans.room();
    // room() gives the buffer to fill, and add() hands it over to be scanned while the next pages
    // are read.
    if (std::optional<ReadRefusal> refusal = read_old_content(reader, document, page.old_items, content)) {
      return refuse(unread_page(*page.shapes, *refusal));
    }
    scans.add(std::move(content));
  }
  // With every listed page read, the listing failure is reported unless a listed page before it
  // was faulty.
  if (unlisted) return refuse(std::move(*unlisted));
  // Scans still pending are drained for their faults and balances before any page is changed.
  if (auto refusal = earlier_scans()) return fail(std::move(*refusal));

  pdf::IncrementalUpdate update(document);
  CoveredAnnotations annotations(document);
  std::vector<ObjectRef> changed_pages;
  for (PageWork& page : work) {
    // Readers draw annotations above all content: those under a shape leave the page.
    auto beneath = annotations.take_from_page(page.shapes->front().page, page.page, *page.shapes, update);
    if (!beneath) return fail(beneath.error());
    // A page whose content leaves extra saved states (or restores more than it saved) would
    // otherwise move the shapes off the area the user covered.
    const int openings = 1 - page.balance.lowest;
    const int restores = openings + page.balance.final;

    std::string opening;
    for (int i = 0; i < openings; ++i) opening += "q\n";
    // The opening stream goes first in the new /Contents, before every old item.
    auto opening_ref = update.add_compressed_stream(Value::dictionary(), opening);
    if (!opening_ref) return fail(other(opening_ref.error()));
    // Chosen after take_from_page, so it sees the resources that call put on the page; an empty
    // name means the shapes are painted directly.
    auto form = shapes_form(document, page.shapes->front().page, page.page, *page.shapes, update);
    if (!form) return fail(form.error());
    auto shapes_ref =
        update.add_compressed_stream(Value::dictionary(), shapes_content(*page.shapes, restores, *beneath, *form));
    if (!shapes_ref) return fail(other(shapes_ref.error()));

    // New /Contents: the opening stream, the old items in their order, then the closing stream;
    // the page object itself is replaced in the revision.
    Value::Array contents;
    contents.reserve(page.old_items.size() + 2);
    contents.push_back(Value::reference(*opening_ref));
    for (Value& item : page.old_items) contents.push_back(std::move(item));
    contents.push_back(Value::reference(*shapes_ref));
    page.page.set("Contents", Value::array(std::move(contents)));
    update.replace_object(page.ref, std::move(page.page));
    changed_pages.push_back(page.ref);
  }
  // The changed pages are passed so the form's rewrite does not share objects the revision already
  // replaces.
  if (auto form = annotations.update_form(update, changed_pages); !form) return fail(form.error());

  auto revision = update.write_revision();
  if (!revision) return fail(other(revision.error()));
  // The copy must read back before anyone is handed it.
  auto reread = pdf::Document::load_joined(bytes, *revision, pdf::LoadScope::StructureOnly);
  if (!reread) return fail(other(reread.error()));
  return std::move(revision).value();
}

// Returns 0, or errno from the first write that fails; the original bytes go first and the
// revision right after them.
int write_redacted_copy(std::span<const std::uint8_t> original, std::string_view revision, int out_fd) {
  // The bytes the revision was made against, never the file again: it may have changed since.
  if (!write_all(out_fd, std::string_view(reinterpret_cast<const char*>(original.data()), original.size()))) return errno;
  return write_all(out_fd, revision) ? 0 : errno;
}

namespace {

CopyFailure copy_failure(CopyStep step, int error) { return CopyFailure{step, error, {}}; }

}  // namespace

// Copies the original's first size bytes into out_fd, maps that copy, builds the revision from it
// and appends the revision. Each failure names its step: ReadOriginal for the original, WriteCopy
// for the output, Redact for a refused revision.
Result<Done, CopyFailure> write_redaction_copy(int original, std::uint64_t size, std::span<const Shape> shapes,
                                               int out_fd) {
  // Refused before the copy costs anything.
  if (shapes.empty() || !std::all_of(shapes.begin(), shapes.end(), is_valid_shape)) {
    return fail(CopyFailure{CopyStep::Redact, 0, failure(RedactError::InvalidShape)});
  }
  // A size past pdf::kMaxDocumentBytes is refused as EFBIG on the original before anything is
  // copied.
  if (size > pdf::kMaxDocumentBytes) return fail(copy_failure(CopyStep::ReadOriginal, EFBIG));
  auto copied = copy_file_start(original, out_fd, size);
  if (!copied) return fail(copy_failure(CopyStep::WriteCopy, copied.error()));
  // A document cut short since it was opened is not what the user chose to redact.
  if (*copied != size) return fail(copy_failure(CopyStep::ReadOriginal, EIO));
  struct stat written {};
  if (::fstat(out_fd, &written) != 0) return fail(copy_failure(CopyStep::WriteCopy, errno));
  // The output must hold exactly the copied bytes, since the revision is built from a mapping of
  // its first size bytes and appended after them.
  if (static_cast<std::uint64_t>(written.st_size) != size) return fail(copy_failure(CopyStep::WriteCopy, EIO));

  // The mapping is of the copy in out_fd, so the revision is made against exactly the bytes the
  // output already holds.
  auto mapping = MappedBytes::map(out_fd, static_cast<std::size_t>(size));
  if (!mapping) return fail(copy_failure(CopyStep::WriteCopy, mapping.error()));
  auto revision = redaction_revision(mapping->bytes(), shapes);
  if (!revision) return fail(CopyFailure{CopyStep::Redact, 0, revision.error()});
  if (!write_all(out_fd, *revision)) return fail(copy_failure(CopyStep::WriteCopy, errno));
  return Done{};
}

Result<std::vector<std::uint8_t>, RedactFailure> draw_redaction_shapes(
    std::span<const std::uint8_t> bytes, std::span<const Shape> shapes) {
  auto revision = redaction_revision(bytes, shapes);
  if (!revision) return fail(revision.error());
  std::vector<std::uint8_t> written;
  // Room for the original plus the larger of kRedactionMargin and the revision's size.
  written.reserve(bytes.size() + std::max(kRedactionMargin, revision->size()));
  written.assign(bytes.begin(), bytes.end());
  written.insert(written.end(), revision->begin(), revision->end());
  // The result is refused unless it still starts with the original bytes.
  if (!pdf::has_original_prefix(bytes, written)) {
    return fail(failure(RedactError::Other, std::string(kOriginalRewritten)));
  }
  return written;
}

}  // namespace tarvix::cover
