// Page formats of a document, what the bar and its analysis worker share: each page's size in
// millimetres, its paper name or measured label, the print scale to advise, and the analysis's
// time bounds and failures.
//
// The size rules are pure functions so that they can be checked without a browser. The bar
// imports this module and never formats.js, which holds the measure with PDF.js: the measure
// runs in a worker, and none of its code belongs in the bar's page.

const kPointsToMillimetres = 25.4 / 72;
const kToleranceMm = 3;
// Float noise must not push a page that is exactly on the tolerance edge out of its format.
const kEpsilon = 1e-9;

export const kPaperFormats = Object.freeze([
  { name: "A3", short: 297, long: 420 },
  { name: "A4", short: 210, long: 297 },
  { name: "A5", short: 148, long: 210 },
  { name: "Letter", short: 216, long: 279 },
  { name: "Legal", short: 216, long: 356 },
]);

const kReference = { short: 210, long: 297 };

function finite_or_zero(value) {
  return Number.isFinite(value) ? value : 0;
}

// view: the page's view box [x1, y1, x2, y2] in points; rotate: its rotation in degrees.
export function page_size_mm(view, rotate) {
  const box = Array.isArray(view) ? view.map(Number) : [];
  let width = Math.abs(finite_or_zero(box[2] - box[0])) * kPointsToMillimetres;
  let height = Math.abs(finite_or_zero(box[3] - box[1])) * kPointsToMillimetres;
  const quarter_turns = Math.round(finite_or_zero(Number(rotate)) / 90);
  if (Math.abs(quarter_turns) % 2 === 1) [width, height] = [height, width];
  return { width, height, short: Math.min(width, height), long: Math.max(width, height) };
}

function within_tolerance(size, format) {
  return Math.abs(size.short - format.short) <= kToleranceMm + kEpsilon &&
         Math.abs(size.long - format.long) <= kToleranceMm + kEpsilon;
}

export function paper_format(size) {
  return kPaperFormats.find((format) => within_tolerance(size, format))?.name ?? null;
}

// Halves go up; the sides are never negative.
function whole_millimetres(value) {
  return Math.floor(value + 0.5);
}

// `digits` writes a measured number in the page language's digits (paper names keep theirs: "A4").
export function format_label(size, landscape_text, digits = (text) => text) {
  const millimetres = (value) => digits(String(whole_millimetres(value)));
  const name = paper_format(size) ?? `${millimetres(size.short)} × ${millimetres(size.long)} mm`;
  return size.width > size.height ? `${name} ${landscape_text}` : name;
}

// Distinct labels in order of first appearance.
export function formats_text(labels) {
  return [...new Set(labels)].join(" · ");
}

// sizes and labels run in parallel, one per page. The answer names a catalogue text and the
// values for its placeholders; texts holds printFit and printActual.
export function choose_print_advice(sizes, labels, texts) {
  const larger = sizes.findIndex((size) => size.short > kReference.short + kToleranceMm ||
                                           size.long > kReference.long + kToleranceMm);
  if (larger >= 0) return { key: "adviceFit", values: { format: labels[larger], ajuster: texts.printFit } };
  const smaller = sizes.findIndex((size) => size.short < kReference.short - kToleranceMm &&
                                            size.long < kReference.long - kToleranceMm);
  if (smaller >= 0) {
    return { key: "adviceActualSmall",
             values: { format: labels[smaller], ajuster: texts.printFit, reelle: texts.printActual } };
  }
  return { key: "adviceActual", values: { reelle: texts.printActual } };
}

// Reading the document failed (as opposed to PDF.js failing on what it read): worth a new attempt.
export class DocumentReadError extends Error {
  constructor(message) {
    super(message);
    this.name = "DocumentReadError";
  }
}

// PDF.js reads a well-formed file of any size quickly; one that it has to rebuild from its bytes
// (garbage after a "%PDF-" header, say) it scans for minutes while its memory grows with the file.
// Past this time the measure gives up and its worker is stopped wherever it is.
export const kMeasureDeadlineMs = 30000;

// While the document view loads, the bar leaves it the CPU and its analysis of a new document waits
// for the load's end, this long at most: a load whose end never comes (a navigation the engine
// dropped, a web process that ended) must not keep the analysis back.
export const kLoadWaitMs = 4000;

export class MeasureTimeout extends Error {
  constructor() {
    super("la mesure des pages a dépassé son délai");
    this.name = "MeasureTimeout";
  }
}

