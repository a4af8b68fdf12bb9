// Page formats of a document measured with PDF.js: the page count and each page's size, read
// from the document the program serves through `editor_document`.
//
// The bar runs this in a worker of its own (mesure-formats.js), so that PDF.js's code and the
// parsed document leave with the worker; the size rules it shares with the bar are in
// formats-regles.js, re-exported here for whoever measures and labels in one place.
import { DocumentReadError, MeasureTimeout, kMeasureDeadlineMs, page_size_mm } from "./formats-regles.js";

export * from "./formats-regles.js";

// A file can declare far more pages than it holds (a page tree whose branches share one node
// claims millions in a few hundred bytes); measuring stops here so that the analysis ends in its
// time and PDF.js's page cache stays small. The page count still shows what the file declares.
export const kMaxMeasuredPages = 5000;

// PDF.js loads once per page or worker; a failed load is forgotten so that the next attempt
// tries again.
const kPdfjsModule = "/pdfjs/build/pdf.mjs";
const kPdfjsWorker = "/pdfjs/build/pdf.worker.mjs";
let pdfjs_loading = null;

// In a worker, PDF.js's own worker side runs in the same thread (PDF.js's "fake worker"): the
// measure is already off the page's thread, and a worker inside a worker would be one more heap
// to start and to end. PDF.js takes it from `pdfjsWorker` instead of starting a worker of its own.
function in_worker() {
  return typeof WorkerGlobalScope !== "undefined" && globalThis instanceof WorkerGlobalScope;
}

function load_pdfjs() {
  if (!pdfjs_loading) {
    const same_thread = in_worker();
    pdfjs_loading = Promise.all([
      import(/* @vite-ignore */ kPdfjsModule),
      same_thread ? import(/* @vite-ignore */ kPdfjsWorker) : null,
    ]).then(([pdfjs, worker_side]) => {
      pdfjs.GlobalWorkerOptions.workerSrc = kPdfjsWorker;
      if (worker_side) globalThis.pdfjsWorker = worker_side;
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

// The page count and the sizes of the pages, in order, of `data`: the bytes of a document or what
// fetch_document answered. The PDF.js document and its worker are
// released whatever happens, so a damaged file leaves no worker or memory behind; a measure that
// passes its deadline is abandoned and its worker terminated, busy or not. The deadline starts
// before anything else, so that it is armed as soon as the call is made. Inside the bar's analysis
// worker PDF.js shares this thread, so a busy scan never lets this deadline run: there the bar's
// own deadline ends the whole worker.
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
