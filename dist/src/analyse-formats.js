// The bar's side of the page-format analysis: one worker per analysis (mesure-formats.js), ended
// as soon as it has answered, failed or run out of time.
//
// PDF.js's code and the document it parsed live in the worker's heap and go with it; loaded into
// the bar, they stayed in its web process for the whole session.
import { DocumentReadError, MeasureTimeout, kMeasureDeadlineMs } from "./formats-regles.js";

// PDF.js could not measure what it read (or the worker could not run): not worth a new attempt.
export class MeasureError extends Error {
  constructor(message) {
    super(message);
    this.name = "MeasureError";
  }
}

function error_text(error) {
  if (typeof error === "string") return error;
  return String((error && error.message) || error);
}

// A piece of the file goes to the worker without a copy; what it covers is all it gets.
function transferable(answer) {
  return answer instanceof ArrayBuffer ? [answer] : [];
}

// The page count and the page sizes of the document `key` names, read with read(args) (the
// `editor_document` command). Rejects with DocumentReadError when reading failed, MeasureTimeout
// past the deadline and MeasureError otherwise. The deadline is armed before the worker exists:
// a worker held by PDF.js's scan of a huge file does not answer, and is terminated wherever it is.
// It counts the worker's own time only, not the time the program takes to hand over bytes.
export function analyse_document(key, read, { deadline_ms = kMeasureDeadlineMs } = {}) {
  return new Promise((resolve, reject) => {
    let worker = null;
    let ended = false;
    let timer = null;
    const arm = () => {
      clearTimeout(timer);
      timer = setTimeout(() => end(reject, new MeasureTimeout()), deadline_ms);
    };
    const end = (settle, value) => {
      if (ended) return;
      ended = true;
      clearTimeout(timer);
      worker?.terminate();
      worker = null;
      settle(value);
    };
    arm();
    // Waiting for the program's bytes is not measuring: the deadline stands still while a read is
    // out and starts afresh with its answer, as when the whole file was read before measuring.
    const relay = ({ read: args, id }) => {
      clearTimeout(timer);
      read(args).then(
        (answer) => {
          if (ended) return;
          arm();
          worker.postMessage({ id, answer }, transferable(answer));
        },
        (error) => {
          if (ended) return;
          arm();
          worker.postMessage({ id, error: error_text(error) });
        },
      );
    };
    try {
      worker = new Worker(new URL("./mesure-formats.js", import.meta.url), { type: "module" });
    } catch (error) {
      end(reject, new MeasureError(error_text(error)));
      return;
    }
    worker.addEventListener("message", ({ data }) => {
      if (ended || !data) return;
      if (data.read) relay(data);
      else if (data.measured) end(resolve, data.measured);
      else if (data.failed) {
        const { read: reading, message } = data.failed;
        end(reject, reading ? new DocumentReadError(message) : new MeasureError(message));
      }
    });
    // A script that does not load, or an error nothing caught in the worker.
    worker.addEventListener("error", (event) => {
      event.preventDefault();
      end(reject, new MeasureError(event.message || "le travail de mesure a échoué"));
    });
    worker.addEventListener("messageerror", () => end(reject, new MeasureError("réponse illisible du travail de mesure")));
    worker.postMessage({ key });
  });
}
