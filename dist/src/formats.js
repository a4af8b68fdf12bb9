// Page formats of a document: each page's size in millimetres, its paper name or measured label,
// and the print scale to advise, measured with PDF.js from the program's own origin.
//
// The size rules are pure functions so that they can be checked without a browser; only
// measure_document needs PDF.js.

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

// A file can declare far more pages than it holds (a page tree whose branches share one node
// claims millions in a few hundred bytes); measuring stops here so that the bar stays responsive
// and PDF.js's page cache stays small. The page count still shows what the file declares.
export const kMaxMeasuredPages = 5000;

// PDF.js loads once per page; a failed load is forgotten so that the next attempt tries again.
const kPdfjsModule = "/pdfjs/build/pdf.mjs";
const kPdfjsWorker = "/pdfjs/build/pdf.worker.mjs";
let pdfjs_loading = null;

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

function load_pdfjs() {
  if (!pdfjs_loading) {
    pdfjs_loading = import(/* @vite-ignore */ kPdfjsModule).then((pdfjs) => {
      pdfjs.GlobalWorkerOptions.workerSrc = kPdfjsWorker;
      return pdfjs;
    });
    pdfjs_loading.catch(() => {
      pdfjs_loading = null;
    });
  }
  return pdfjs_loading;
}

function as_bytes(data) {
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new Error("le document reçu n'est pas binaire");
}

// A document larger than one piece is read as PDF.js asks for it: a sound file of any size costs
// only its structure and the pages' dictionaries, and while a damaged one is read in full the page
// stays responsive between two pieces (one transfer of a whole large file holds the page's
// thread for as long as it lasts).
export const kPieceBytes = 4 * 1024 * 1024;

// Reading the document failed (as opposed to PDF.js failing on what it read): worth a new attempt.
export class DocumentReadError extends Error {
  constructor(message) {
    super(message);
    this.name = "DocumentReadError";
  }
}

class DocumentPieces {
  constructor(read, key, length, first) {
    this.read = read;
    this.key = key;
    this.length = length;
    this.first = first;
    this.stopped = false;
  }

  // The bytes begin..end, a piece at a time; each piece is checked against the key, so a file
  // rewritten meanwhile fails the read instead of mixing two versions.
  async read_range(begin, end) {
    const bytes = new Uint8Array(end - begin);
    for (let at = begin; at < end && !this.stopped; at += kPieceBytes) {
      const wanted = Math.min(kPieceBytes, end - at);
      let piece;
      try {
        piece = as_bytes(await this.read({ key: this.key, from: at, length: wanted }));
      } catch (error) {
        throw new DocumentReadError(String((error && error.message) || error));
      }
      if (piece.byteLength !== wanted) throw new DocumentReadError("le document a raccourci pendant la lecture");
      bytes.set(piece, at - begin);
    }
    return bytes;
  }
}

// The document that `key` names: its bytes when it fits in one piece, else the source of its
// pieces for measure_document. read(args) is the `editor_document` command.
export async function fetch_document(read, key) {
  const first = as_bytes(await read({ key, from: 0, length: kPieceBytes }));
  if (first.byteLength < kPieceBytes) return first;
  const answer = await read({ key });
  const length = answer && answer.length;
  if (!Number.isSafeInteger(length) || length < first.byteLength) throw new Error("longueur du document invalide");
  if (length === first.byteLength) return first;
  return new DocumentPieces(read, key, length, first);
}

// PDF.js reads the pieces through a range transport; a failed read ends the measure at once.
function open_pieces(pdfjs, source, options) {
  let read_failed;
  const failure = new Promise((resolve, reject) => { read_failed = reject; });
  failure.catch(() => {});
  const transport = new pdfjs.PDFDataRangeTransport(source.length, source.first);
  transport.requestDataRange = (begin, end) => {
    source.read_range(begin, end).then((chunk) => {
      if (!source.stopped) transport.onDataRange(begin, chunk);
    }, read_failed);
  };
  transport.abort = () => { source.stopped = true; };
  const task = pdfjs.getDocument({ ...options, range: transport, disableAutoFetch: true, disableStream: true });
  return { task, failure };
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

// The page count and the sizes of the pages, in order, of `data`: the bytes of a document or what
// fetch_document answered. The PDF.js document and its worker are
// released whatever happens, so a damaged file leaves no worker or memory behind; a measure that
// passes its deadline is abandoned and its worker terminated, busy or not. The deadline starts
// before anything else, so that it is armed as soon as the call is made.
export async function measure_document(data, { max_pages = kMaxMeasuredPages, deadline_ms = kMeasureDeadlineMs } = {}) {
  let timer = null;
  const expired = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new MeasureTimeout()), deadline_ms);
  });
  let worker = null;
  let task = null;
  let timed_out = false;
  const pieces = data instanceof DocumentPieces ? data : null;
  const measure = async () => {
    const bytes = pieces ? null : as_bytes(data);
    const pdfjs = await load_pdfjs();
    if (timed_out) throw new MeasureTimeout();
    // A worker of our own: a loading task's destroy waits for its worker to answer, which a worker
    // busy scanning a huge file does not do, whereas terminating the worker never waits.
    worker = new pdfjs.PDFWorker();
    const options = { worker, isEvalSupported: false, enableXfa: false, disableFontFace: true };
    let pdf;
    if (pieces) {
      const opened = open_pieces(pdfjs, pieces, options);
      task = opened.task;
      pdf = await Promise.race([task.promise, opened.failure]);
    } else {
      task = pdfjs.getDocument({ ...options, data: bytes });
      pdf = await task.promise;
    }
    const sizes = [];
    const measured = Math.min(pdf.numPages, max_pages);
    for (let number = 1; number <= measured && !timed_out; number += 1) {
      const page = await pdf.getPage(number);
      sizes.push(page_size_mm(page.view, page.rotate));
    }
    return { page_count: pdf.numPages, sizes };
  };
  const measuring = measure();
  measuring.catch(() => {});  // once abandoned, its end concerns no one
  try {
    return await Promise.race([measuring, expired]);
  } catch (error) {
    if (error instanceof MeasureTimeout) timed_out = true;
    throw error;
  } finally {
    clearTimeout(timer);
    if (pieces) pieces.stopped = true;
    if (timed_out) {
      worker?.destroy();
      task?.destroy().catch(() => {});
    } else {
      await task?.destroy().catch(() => {});
      worker?.destroy();
    }
  }
}
