/*
 * Builds the unsigned signature revision that is appended to a PDF. prepare_signature_revision
 * loads the bytes and checks the frame, then picks an unused field name. It adds fonts, a stamp
 * appearance, a signature dictionary and a widget, links the widget into the page's /Annots and
 * the form's /Fields, and writes everything as an incremental update. After writing, it finds the
 * /Contents and /ByteRange placeholders inside the written signature dictionary and overwrites
 * /ByteRange with the real offsets. signed_byte_ranges then hands the two spans around /Contents
 * to the signer. The remaining helpers read field names, find placeholders and format the /M date.
 */
#include "signing/signature_revision.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "editor/editor_document.h"
#include "fonts/text_style.h"
#include "freetext/annotation_values.h"
#include "pdf/incremental_writer.h"
#include "pdf/text_string.h"
#include "freetext/field_appearances.h"
#include "signing/signing_job.h"
#include "signing/stamp.h"
#include "base/internal_texts.h"

namespace tarvix::signing {

namespace {

using pdf::Value;

// Any error from the pdf layer becomes an Unreadable error carrying that layer's text.
SignError unreadable(const pdf::PdfError& error) { return sign_error(SignErrorKind::Unreadable, pdf::error_text(error)); }

std::string_view kind_word(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::Null: return texts::kNullValue;
    case Value::Kind::Boolean: return texts::kBooleanValue;
    case Value::Kind::Integer: return texts::kIntegerValue;
    case Value::Kind::Real: return texts::kRealValue;
    case Value::Kind::Name: return texts::kNameValue;
    case Value::Kind::String: return texts::kStringValue;
    case Value::Kind::Array: return texts::kArrayValue;
    case Value::Kind::Dictionary: return texts::kDictionaryValue;
    case Value::Kind::Reference: return texts::kReferenceValue;
    case Value::Kind::Stream: return texts::kStreamValue;
  }
  return texts::kObjectValue;
}

// Reports that `what` held a value of one kind where another kind was expected, with both kinds
// named by kind_word.
SignError wrong_type(std::string_view what, const Value& found, Value::Kind expected) {
  return sign_error(SignErrorKind::Unreadable,
                    texts::wrong_type_text(what, kind_word(expected), kind_word(found.kind())));
}

bool is_dictionary(const Value& value) { return value.is(Value::Kind::Dictionary); }
bool is_array(const Value& value) { return value.is(Value::Kind::Array); }

// /Rotate may sit on an ancestor Pages node, hence the inherited lookup. A missing, unresolvable
// or non-integer value counts as 0.
int page_rotation(const pdf::Document& document, std::size_t index) {
  auto found = document.inherited_page_attribute(index, "Rotate");
  if (!found) return 0;
  auto value = document.resolve(found.value());
  if (!value || !value.value().is(Value::Kind::Integer)) return 0;
  // C++ keeps the sign of the dividend, so -90 % 360 is -90. Adding 360 turns it into 270, which
  // keeps the result in 0..359.
  const std::int64_t remainder = value.value().as_integer() % 360;
  return static_cast<int>(remainder < 0 ? remainder + 360 : remainder);
}

// Collects only the top-level /Fields entries of /AcroForm, decoded to text. A missing or mistyped
// link anywhere on the way gives an empty set rather than an error.
std::set<std::string> existing_field_names(const pdf::Document& document, const Value& catalog) {
  std::set<std::string> names;
  const Value* form_entry = catalog.find("AcroForm");
  if (!form_entry) return names;
  auto form = document.resolve(*form_entry);
  if (!form || !is_dictionary(form.value())) return names;
  const Value* fields_entry = form.value().find("Fields");
  if (!fields_entry) return names;
  auto fields = document.resolve(*fields_entry);
  if (!fields || !is_array(fields.value())) return names;
  for (const Value& entry : fields.value().items()) {
    // Compared as text: "Signature1" written in UTF-16 is the same name to every reader.
    if (auto name = read_field_name(document, entry)) names.insert(pdf::decode_text_string(*name));
  }
  return names;
}

// A standard Type1 font that is not embedded, using WinAnsiEncoding, the encoding text_lines
// produces for the text path.
Value standard_font_dictionary(std::string base_font) {
  return Value::dictionary({{"Type", Value::name("Font")},
                            {"Subtype", Value::name("Type1")},
                            {"BaseFont", Value::name(std::move(base_font))},
                            {"Encoding", Value::name("WinAnsiEncoding")}});
}

Value text_string_value(std::string_view text) { return Value::string(pdf::encode_text_string(text).bytes); }

// The form's /Matrix turns the stamp to follow the page's rotation. For 90, the matrix (0 1 -1 0)
// maps the stamp's x axis (1,0) onto the page's y axis (0,1).
std::array<double, 6> appearance_matrix(int rotation) {
  switch (rotation) {
    case 90: return {0, 1, -1, 0, 0, 0};
    case 180: return {-1, 0, 0, -1, 0, 0};
    case 270: return {0, -1, 1, 0, 0, 0};
    // Any other value, 0 included, leaves the stamp unturned.
    default: return {1, 0, 0, 1, 0, 0};
  }
}

// The outlines of the three lines in the family the stamp asks for (or the faces that stand in
// for it), or nothing when a style or an outline cannot be made: the text path is used then.
std::optional<std::array<StampLine, 3>> outline_lines(const std::array<std::string, 3>& lines, const StampFonts& fonts) {
  // Without a font catalog no outline can be made, so the caller falls back to the text path.
  if (!fonts.catalog) return std::nullopt;
  std::optional<fonts::TextStyle> regular;
  std::optional<fonts::TextStyle> bold;
  auto open_family = [&](std::string_view family) {
    // Both faces are opened at size 10, and a family counts only when both its plain and bold
    // styles open.
    auto plain = fonts::open_text_style(*fonts.catalog, family, 10.0, false, false, fonts.locale);
    auto heavy = fonts::open_text_style(*fonts.catalog, family, 10.0, true, false, fonts.locale);
    if (!plain || !heavy) return false;
    regular.emplace(std::move(plain).value());
    bold.emplace(std::move(heavy).value());
    return true;
  };
  if (!open_family("Segoe UI")) {
    // Without the family or any of its stand-ins, any installed family will do: its fallback faces
    // find the characters, which beats question marks in place of the signer's name.
    bool opened = false;
    for (const std::string& family : fonts.catalog->family_names()) {
      // The loop stops at the first installed family whose plain and bold styles both open.
      if ((opened = open_family(family))) break;
    }
    if (!opened) return std::nullopt;
  }
  std::array<StampLine, 3> drawn;
  for (std::size_t i = 0; i < 3; ++i) {
    // The middle line, index 1, is drawn bold and the other two regular. This matches the bold
    // flag that text_lines passes to helvetica_text_width.
    auto outline = fonts::text_outline(i == 1 ? *bold : *regular, lines[i]);
    if (!outline) return std::nullopt;
    drawn[i].unit_width = outline.value().width / 10.0;
    drawn[i].outline = std::move(outline).value();
  }
  return drawn;
}

std::array<StampLine, 3> text_lines(const std::array<std::string, 3>& lines) {
  std::array<StampLine, 3> drawn;
  for (std::size_t i = 0; i < 3; ++i) {
    // Text path: each line is encoded as WinAnsi bytes for Helvetica. Its width is measured with
    // the middle line counted as bold.
    drawn[i].win_ansi = encode_win_ansi(lines[i]);
    drawn[i].unit_width = helvetica_text_width(lines[i], i == 1);
  }
  return drawn;
}

// The double a float's shortest decimal form names: 100.1f is written 100.1, not the
// 100.09999847412109 its exact value would give.
double decimal_value(float value) {
  char text[64];
  // Without a format argument, to_chars writes the shortest text that reads back as the same
  // float. from_chars then reads that text as a double.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  // If formatting fails, the value stays as the exact widening of the float.
  double decimal = value;
  if (error == std::errc{}) std::from_chars(text, end, decimal);
  return decimal;
}

Value real_array(std::initializer_list<double> numbers) {
  Value::Array items;
  for (double n : numbers) items.push_back(Value::real(n));
  return Value::array(std::move(items));
}

// Appends `widget` to the array an entry holds or points at. A reference's target is rewritten in
// the update, so the entry itself keeps pointing where it did.
Result<Value, SignError> append_to_array_entry(const pdf::Document& document, pdf::IncrementalUpdate& update,
                                               const Value* entry, const Value& widget, std::string_view what) {
  // A direct array is copied and the widget is added to the copy. The caller stores the copy in
  // place of the old entry.
  if (entry && is_array(*entry)) {
    Value grown = *entry;
    grown.items().push_back(widget);
    return grown;
  }
  // An indirect array is grown and replaced in the update, and the unchanged reference is
  // returned.
  if (entry && entry->is(Value::Kind::Reference)) {
    auto target = document.object(entry->as_reference());
    if (!target) return fail(unreadable(target.error()));
    if (!is_array(target.value())) return fail(wrong_type(what, target.value(), Value::Kind::Array));
    Value grown = std::move(target).value();
    grown.items().push_back(widget);
    update.replace_object(entry->as_reference(), std::move(grown));
    return *entry;
  }
  // Otherwise a new array holding only the widget is returned.
  return Value::array({widget});
}

// True when another page's /Annots is the same array object: growing it would put the widget on
// those pages too.
bool annots_shared(const pdf::Document& document, std::size_t index, pdf::ObjectRef annots) {
  // Pages that fail to load are skipped. Only references are compared, because a direct array
  // always belongs to its own page.
  for (std::size_t other = 0; other < document.page_count(); ++other) {
    if (other == index) continue;
    auto page = document.page(other);
    if (!page) continue;
    const Value* entry = page.value().find("Annots");
    if (entry && entry->is(Value::Kind::Reference) && entry->as_reference() == annots) return true;
  }
  return false;
}

}  // namespace

std::array<std::span<const std::uint8_t>, 2> signed_byte_ranges(const PreparedSignature& prepared) {
  const std::span<const std::uint8_t> all(prepared.bytes);
  // The signed spans are everything before contents_start and everything from contents_end on. The
  // /Contents placeholder is the hole between them.
  return {all.subspan(0, prepared.contents_start), all.subspan(prepared.contents_end)};
}

// Produces a PDF date of the form D:YYYYMMDDHHmmSS followed by the offset as HH'mm'. An offset of
// -150 minutes gives a magnitude of 150 and the suffix "-02'30'". A zero offset is written with
// '+'.
std::string signature_date(const SigningTime& time) {
  const int offset = time.offset_minutes;
  const int magnitude = offset < 0 ? -offset : offset;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "D:%04u%02u%02u%02u%02u%02u%c%02d'%02d'", unsigned{time.year},
                unsigned{time.month}, unsigned{time.day}, unsigned{time.hour}, unsigned{time.minute},
                unsigned{time.second}, offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return buffer;
}

// Returns the raw bytes of /T, so callers decode them when they need text. An unresolvable entry,
// a non-dictionary, or a missing or non-string /T gives nothing.
std::optional<std::string> read_field_name(const pdf::Document& document, const pdf::Value& entry) {
  auto field = document.resolve(entry);
  if (!field || !is_dictionary(field.value())) return std::nullopt;
  const Value* name = field.value().find("T");
  if (!name || !name->is(Value::Kind::String)) return std::nullopt;
  return name->text();
}

// Looks from `from` onward for '<', then a run of 2*kContentsBytes '0' digits (two hex digits per
// byte), then '>'. It returns the position of '<'.
std::optional<std::size_t> find_contents_placeholder(std::span<const std::uint8_t> bytes, std::size_t from) {
  if (bytes.size() < kContentsPlaceholderLength) return std::nullopt;
  std::size_t zeros = 0;  // length of the run of '0' that ends just before i
  for (std::size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] == '0') {
      ++zeros;
      continue;
    }
    // A run of zeros longer than 2*kContentsBytes leaves a '0', not '<', at the expected place, so
    // only runs of exactly that length match.
    if (bytes[i] == '>' && zeros >= 2 * kContentsBytes) {
      // With '>' at i and 2n zeros before it, the '<' has to sit at i - 2n - 1.
      const std::size_t open = i - 2 * kContentsBytes - 1;
      if (open >= from && bytes[open] == '<') return open;
    }
    // Any other byte, including a '>' that does not match, ends the current run of zeros.
    zeros = 0;
  }
  return std::nullopt;
}

std::optional<std::size_t> find_byte_range_placeholder(std::span<const std::uint8_t> bytes, std::size_t from) {
  if (from > bytes.size()) return std::nullopt;
  const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(from);
  // This is a plain byte search from `from`. When `from` equals the size, the search range is
  // empty and nothing is found.
  const auto found = std::search(start, bytes.end(), kByteRangePlaceholder.begin(), kByteRangePlaceholder.end());
  if (found == bytes.end()) return std::nullopt;
  return static_cast<std::size_t>(found - bytes.begin());
}

// Accepts exactly four non-negative integers separated by spaces, and skips extra spaces such as
// trailing padding. "0 840 17240 1200   " gives {0, 840, 17240, 1200}. A sign, any other
// character, a fifth number or an overflow gives nothing.
std::optional<std::array<std::int64_t, 4>> parse_byte_range_placeholder(std::string_view text) {
  std::array<std::int64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    if (count == 4) return std::nullopt;
    std::int64_t value = 0;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // This bound keeps value * 10 + 9 within int64.
      if (value > (INT64_MAX - 9) / 10) return std::nullopt;
      value = value * 10 + (text[at] - '0');
      ++at;
      ++digits;
    }
    // A character that is neither a digit nor a space stops the inner loop with no digits read, so
    // the whole text is refused.
    if (digits == 0) return std::nullopt;
    numbers[count++] = value;
  }
  if (count != 4) return std::nullopt;
  return numbers;
}

Result<PreparedSignature, SignError> prepare_signature_revision(std::span<const std::uint8_t> bytes,
                                                               const Placement& frame,
                                                               const std::array<std::string, 3>& lines,
                                                               const SigningTime& time, std::string_view signer,
                                                               const StampFonts& fonts) {
  auto loaded = pdf::Document::load(bytes);
  if (!loaded) return fail(unreadable(loaded.error()));
  const pdf::Document& document = loaded.value();
  // The frame is checked before anything is built, so a frame outside the page fails without any
  // writing.
  if (auto placed = check_frame_on_page(document, frame); !placed) return fail(placed.error());
  auto page_ref = document.page_ref(frame.page);
  auto page = document.page(frame.page);
  // The error reported is from whichever lookup failed. When the page loaded, it is page_ref's
  // error.
  if (!page_ref || !page) return fail(unreadable(page ? page_ref.error() : page.error()));
  const int rotation = page_rotation(document, frame.page);

  const Value* root = document.trailer().find("Root");
  // /Root has to be a reference, because the catalog is later replaced by that object number.
  if (!root || !root->is(Value::Kind::Reference)) {
    return fail(wrong_type("/Root", root ? *root : Value(), Value::Kind::Reference));
  }
  auto catalog_read = document.object(root->as_reference());
  if (!catalog_read) return fail(unreadable(catalog_read.error()));
  if (!is_dictionary(catalog_read.value())) {
    return fail(wrong_type("/Root", catalog_read.value(), Value::Kind::Dictionary));
  }
  const Value& catalog = catalog_read.value();
  const std::set<std::string> names = existing_field_names(document, catalog);
  std::string field_name;
  // Picks the smallest n whose name "Signature<n>" is unused. With Signature1 and Signature3
  // taken, the new field is Signature2.
  for (std::uint64_t n = 1;; ++n) {
    field_name = "Signature" + std::to_string(n);
    if (!names.contains(field_name)) break;
  }

  pdf::IncrementalUpdate update(document);
  // Fonts are added first: F1 serves the stamp text and, further down, the redrawn form fields as
  // well.
  const auto f1 = update.add_object(standard_font_dictionary("Helvetica"));
  const auto f2 = update.add_object(standard_font_dictionary("Helvetica-Bold"));

  const double left = decimal_value(frame.left);
  const double bottom = decimal_value(frame.bottom);
  const double right = decimal_value(frame.right);
  const double top = decimal_value(frame.top);
  double width = right - left;
  double height = top - bottom;
  // On a page turned by 90 or 270, the frame's width on the page is the stamp's height, and its
  // height is the stamp's width. This is because the appearance matrix turns the stamp.
  if (rotation == 90 || rotation == 270) std::swap(width, height);

  std::array<std::string, 3> shown = lines;
  shown[1] = shorten_stamp_name(lines[1], width, height);
  const bool encodable = std::all_of(shown.begin(), shown.end(), [](const std::string& l) { return is_win_ansi_encodable(l); });
  std::optional<std::array<StampLine, 3>> drawn;
  // Outlines are tried only when some line cannot be written in WinAnsi. If the outlines cannot be
  // made, the text path is used anyway.
  if (!encodable) drawn = outline_lines(shown, fonts);
  const bool outlines = drawn.has_value();
  if (!drawn) drawn = text_lines(shown);
  std::string content = stamp_content(width, height, *drawn, outlines);

  const auto m = appearance_matrix(rotation);
  Value::Array matrix;
  // The matrix entries are all 0, 1 or -1, so they are written as integers.
  for (double v : m) matrix.push_back(Value::integer(static_cast<std::int64_t>(v)));
  Value appearance = Value::stream(
      {{"Type", Value::name("XObject")},
       {"Subtype", Value::name("Form")},
       {"BBox", Value::array({Value::integer(0), Value::integer(0), Value::real(width), Value::real(height)})},
       {"Matrix", Value::array(std::move(matrix))},
       {"Resources", Value::dictionary({{"Font", Value::dictionary({{"F1", Value::reference(f1)},
                                                                    {"F2", Value::reference(f2)}})}})}});
  const auto appearance_ref = update.add_stream(std::move(appearance), std::move(content));

  Value::Array byte_range;
  // These dummy values only reserve the /ByteRange entry. The real offsets are written over the
  // placeholder text once the file positions are known.
  for (std::int64_t n : {0LL, 1111111111LL, 2222222222LL, 3333333333LL}) byte_range.push_back(Value::integer(n));
  const auto signature_ref = update.add_object(Value::dictionary({
      {"Type", Value::name("Sig")},
      {"Filter", Value::name("Adobe.PPKLite")},
      {"SubFilter", Value::name("ETSI.CAdES.detached")},
      {"ByteRange", Value::array(std::move(byte_range))},
      {"Contents", Value::string(std::string(kContentsBytes, '\0'))},
      {"M", Value::string(signature_date(time))},
      {"Name", text_string_value(signer)},
  }));
  const Value widget = Value::reference(update.add_object(Value::dictionary({
      {"Type", Value::name("Annot")},
      {"Subtype", Value::name("Widget")},
      {"FT", Value::name("Sig")},
      {"T", text_string_value(field_name)},
      {"V", Value::reference(signature_ref)},
      {"F", Value::integer(132)},
      {"P", Value::reference(page_ref.value())},
      {"Rect", real_array({left, bottom, right, top})},
      {"AP", Value::dictionary({{"N", Value::reference(appearance_ref)}})},
  })));

  Value new_page = page.value();
  const Value* annots_entry = page.value().find("Annots");
  std::optional<Value> own_annots;
  if (annots_entry && annots_entry->is(Value::Kind::Reference) &&
      annots_shared(document, frame.page, annots_entry->as_reference())) {
    // The signed page gets an array of its own; the other pages keep the shared one unchanged.
    auto target = document.object(annots_entry->as_reference());
    if (!target) return fail(unreadable(target.error()));
    if (!is_array(target.value())) return fail(wrong_type("/Annots", target.value(), Value::Kind::Array));
    own_annots = std::move(target).value();
    // Pointing at the copy makes append_to_array_entry treat it as a direct array. The signed page
    // then gets its own inline /Annots.
    annots_entry = &*own_annots;
  }
  auto annots = append_to_array_entry(document, update, annots_entry, widget, "/Annots");
  if (!annots) return fail(annots.error());
  new_page.set("Annots", std::move(annots).value());
  // The page is replaced by object number, so everything that refers to it sees the new /Annots.
  update.replace_object(page_ref.value(), std::move(new_page));

  Value new_catalog = catalog;
  const Value* form_entry = catalog.find("AcroForm");
  Value form;
  std::optional<pdf::ObjectRef> form_ref;
  // There are three cases: an inline form dictionary, a reference to one, or no usable entry. In
  // the last case a fresh form with an empty /Fields is made.
  if (form_entry && is_dictionary(*form_entry)) {
    form = *form_entry;
  } else if (form_entry && form_entry->is(Value::Kind::Reference)) {
    auto target = document.object(form_entry->as_reference());
    if (!target) return fail(unreadable(target.error()));
    if (!is_dictionary(target.value())) return fail(wrong_type("/AcroForm", target.value(), Value::Kind::Dictionary));
    form = std::move(target).value();
    form_ref = form_entry->as_reference();
  } else {
    form = Value::dictionary({{"Fields", Value::array()}});
  }
  // This runs before the signature widget is added to /Fields, so the signature widget is not
  // among the redrawn fields.
  if (freetext::needs_appearances(document, form)) {
    // Readers that honour the flag redraw the signature's widget too, without its stamp: the
    // fields are drawn here instead, once for every reader, and the flag goes.
    if (auto appearances = freetext::field_appearances(document, form, f1)) {
      for (freetext::FieldAppearance& drawn : *appearances) {
        const auto stream = update.add_stream(std::move(drawn.stream_dictionary), std::move(drawn.content));
        drawn.widget_dictionary.set("AP", Value::dictionary({{"N", Value::reference(stream)}}));
        update.replace_object(drawn.widget, std::move(drawn.widget_dictionary));
      }
      // The flag is removed only when field_appearances returned appearances. Otherwise the form
      // keeps it.
      form.erase("NeedAppearances");
    }
  }
  const Value* flags = form.find("SigFlags");
  // Existing flag bits are kept, and a missing or non-integer value counts as 0.
  const std::int64_t old_flags = flags && flags->is(Value::Kind::Integer) ? flags->as_integer() : 0;
  form.set("SigFlags", Value::integer(old_flags | 3));
  auto fields = append_to_array_entry(document, update, form.find("Fields"), widget, "/Fields");
  if (!fields) return fail(fields.error());
  form.set("Fields", std::move(fields).value());
  // The form is written back where it came from: its own object, inline in the catalog, or a new
  // object.
  if (form_ref) {
    update.replace_object(*form_ref, std::move(form));
  } else if (form_entry && is_dictionary(*form_entry)) {
    new_catalog.set("AcroForm", std::move(form));
  } else {
    new_catalog.set("AcroForm", Value::reference(update.add_object(std::move(form))));
  }
  // The catalog is replaced in every case, since an inline or new /AcroForm lives in it.
  update.replace_object(root->as_reference(), std::move(new_catalog));

  pdf::IncrementalUpdate::WrittenPositions positions;
  auto written = update.write(3 * kContentsBytes, &positions);
  if (!written) return fail(unreadable(written.error()));
  PreparedSignature prepared;
  prepared.bytes = std::move(written).value();
  // The revision must begin with the input bytes unchanged. If it does not, the copy is refused as
  // unverified.
  if (!editor::check_original_prefix(bytes, prepared.bytes)) {
    return fail(sign_error(SignErrorKind::Unverified, std::string(editor::kOriginalRewritten)));
  }
  // The placeholders are looked for where the signature dictionary was written, not in the whole
  // revision: the stamp and /Name carry the signer's name, which may spell a placeholder itself.
  // Its keys are written in order, /ByteRange and /Contents before /M and /Name.
  const auto signature_at = positions.find(signature_ref);
  if (signature_at == positions.end()) {
    return fail(sign_error(SignErrorKind::Unverified, std::string(texts::kSignaturePlaceMissing)));
  }
  // Both placeholder searches start at the signature dictionary's written offset.
  const auto contents = find_contents_placeholder(prepared.bytes, signature_at->second);
  if (!contents) return fail(sign_error(SignErrorKind::Unverified, std::string(texts::kSignaturePlaceMissing)));
  prepared.contents_start = *contents;
  prepared.contents_end = *contents + kContentsPlaceholderLength;
  const auto range = find_byte_range_placeholder(prepared.bytes, signature_at->second);
  if (!range) return fail(sign_error(SignErrorKind::Unverified, std::string(texts::kByteRangeMissing)));
  // rest is the length of the second signed span, from contents_end to the end of the file.
  const std::uint64_t rest = prepared.bytes.size() - prepared.contents_end;
  // With contents_start 840, contents_end 17240 and a file of 18440 bytes, the text is "0 840
  // 17240 1200".
  std::string text = "0 " + std::to_string(prepared.contents_start) + " " + std::to_string(prepared.contents_end) +
                     " " + std::to_string(rest);
  // A longer text could not be written over the placeholder without moving every later byte, so
  // the document is refused as too big.
  if (text.size() > kByteRangePlaceholder.size()) {
    return fail(sign_error(SignErrorKind::Unreadable, std::string(texts::kDocumentTooBigToSign)));
  }
  // Padding with spaces keeps the file length and all later offsets unchanged, including the
  // offsets just computed.
  text.resize(kByteRangePlaceholder.size(), ' ');
  std::copy(text.begin(), text.end(), prepared.bytes.begin() + static_cast<std::ptrdiff_t>(*range));
  return prepared;
}

}  // namespace tarvix::signing
