// The geometry and colours of the redaction shapes and the signature frame, free of the page:
// what a drag, a stroke or a chosen colour becomes. The page part (outils.js) feeds it pointer
// positions in the page layer's pixels and PDF.js's viewport conversions.

export const kKinds = Object.freeze(["rectangle", "rounded", "ellipse", "freehand"]);
export const kDefaultKind = "rectangle";
export const kDefaultColor = "#000000";
// Corner radius of a rounded shape as a share of its shorter side; the copy uses the same.
export const kRoundRatio = 0.2;
export const kMinSize = 4;
export const kSampleDistance = 2;
export const kMinPoints = 3;
export const kPalette = Object.freeze([
  "#000000", "#3f3f46", "#9ca3af", "#ffffff",
  "#d02236", "#f97316", "#facc15", "#22c55e",
  "#2f63d6", "#1e3a8a", "#7c3aed", "#ec4899",
]);

const kHex6 = /^#[0-9a-f]{6}$/;
const kHex3 = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/;
const kRgb = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*[,)]/;

function hex_byte(value) {
  return Math.min(255, value).toString(16).padStart(2, "0");
}

// "#rrggbb" from what a palette, a colour input, an eyedropper or a canvas gives; null otherwise.
export function normalise_color(value) {
  if (typeof value !== "string") return null;
  const text = value.trim().toLowerCase();
  if (kHex6.test(text)) return text;
  const short = kHex3.exec(text);
  if (short) return `#${short[1]}${short[1]}${short[2]}${short[2]}${short[3]}${short[3]}`;
  const rgb = kRgb.exec(text);
  if (rgb) return `#${hex_byte(Number(rgb[1]))}${hex_byte(Number(rgb[2]))}${hex_byte(Number(rgb[3]))}`;
  return null;
}

export function is_kind(value) {
  return kKinds.includes(value);
}

// The kind and colour kept from an earlier page, each ignored when it does not hold.
export function stored_choice(text) {
  const choice = { kind: kDefaultKind, color: kDefaultColor };
  let stored;
  try {
    stored = JSON.parse(text);
  } catch {
    return choice;
  }
  if (stored === null || typeof stored !== "object") return choice;
  if (is_kind(stored.kind)) choice.kind = stored.kind;
  const color = normalise_color(stored.color);
  if (color) choice.color = color;
  return choice;
}

export function clamp_point(point, width, height) {
  return {
    x: Math.min(Math.max(point.x, 0), width),
    y: Math.min(Math.max(point.y, 0), height),
  };
}

// The corner a drag ends on. With Shift it is a square's: the side is the larger distance, each
// direction follows the pointer (no movement counts as positive), kept inside the layer.
export function drag_corner(start, pointer, width, height, square) {
  const end = clamp_point(pointer, width, height);
  if (!square) return end;
  const dx = end.x - start.x;
  const dy = end.y - start.y;
  const side = Math.max(Math.abs(dx), Math.abs(dy));
  return clamp_point(
    { x: start.x + (dx < 0 ? -side : side), y: start.y + (dy < 0 ? -side : side) },
    width, height,
  );
}

export function big_enough(start, end) {
  return Math.abs(end.x - start.x) >= kMinSize && Math.abs(end.y - start.y) >= kMinSize;
}

// A stroke keeps a point only when it lies far enough from the last kept one.
export function keeps_point(last, point) {
  return Math.hypot(point.x - last.x, point.y - last.y) >= kSampleDistance;
}

export function stroke_accepted(points) {
  if (points.length < kMinPoints) return false;
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  return Math.max(...xs) - Math.min(...xs) >= kMinSize && Math.max(...ys) - Math.min(...ys) >= kMinSize;
}

function bounding_box(points) {
  const xs = points.map((p) => p[0]);
  const ys = points.map((p) => p[1]);
  return { left: Math.min(...xs), bottom: Math.min(...ys), right: Math.max(...xs), top: Math.max(...ys) };
}

// `to_pdf(x, y)` is the page viewport's conversion from layer pixels to PDF points.
export function pdf_rect(start, end, to_pdf) {
  return bounding_box([to_pdf(start.x, start.y), to_pdf(end.x, end.y)]);
}

export function freehand_shape(page, points, color, to_pdf) {
  const converted = points.map((p) => to_pdf(p.x, p.y));
  return { page, ...bounding_box(converted), kind: "freehand", color, points: converted.flat() };
}

// Where an element for a PDF rectangle sits in the layer; `to_view(x, y)` is the reverse conversion.
export function view_rect(rect, to_view) {
  const [x1, y1] = to_view(rect.left, rect.bottom);
  const [x2, y2] = to_view(rect.right, rect.top);
  return { left: Math.min(x1, x2), top: Math.min(y1, y2), width: Math.abs(x2 - x1), height: Math.abs(y2 - y1) };
}

// The outline of a stroke, relative to the top-left corner of its element, one decimal each.
export function stroke_path(points, origin) {
  if (points.length === 0) return "";
  const at = (p) => `${(p.x - origin.x).toFixed(1)} ${(p.y - origin.y).toFixed(1)} `;
  return `M${at(points[0])}${points.slice(1).map((p) => `L${at(p)}`).join("")}Z`;
}

export function corner_radius(kind, width, height) {
  if (kind === "ellipse") return "50%";
  if (kind === "rounded") return `${Math.min(width, height) * kRoundRatio}px`;
  return "0";
}

// The palette opens below its button, right edges aligned, kept 4 px inside the window.
export function palette_left(button_right, width, window_width) {
  return Math.max(4, Math.min(button_right - width, window_width - width - 4));
}
