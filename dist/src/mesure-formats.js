// The worker that measures one document for the bar (analyse-formats.js starts it): it reads the
// document through the bar, measures it with PDF.js and answers once, after which the bar ends it.
//
// A worker cannot reach the program's bridge, which lives in the page: each `editor_document`
// call goes to the bar as { read: args, id } and comes back as { id, answer } or { id, error }.
import { fetch_document, measure_document } from "./formats.js";
import { DocumentReadError } from "./formats-regles.js";

const waiting = new Map();
let next_read = 1;

function read_through_bar(args) {
  const id = next_read++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    self.postMessage({ read: args, id });
  });
}

function answer_read({ id, answer, error }) {
  const call = waiting.get(id);
  if (!call) return;
  waiting.delete(id);
  if (error !== undefined) call.reject(error);
  else call.resolve(answer);
}

// The failure as the bar tells its kinds apart: a failed read is tried again, a document PDF.js
// could not measure is not.
function failure(error, read) {
  const text = typeof error === "string" ? error : String((error && error.message) || error);
  return { failed: { read: read || error instanceof DocumentReadError, message: text } };
}

async function analyse(key) {
  let data;
  try {
    data = await fetch_document(read_through_bar, key);
  } catch (error) {
    return failure(error, true);
  }
  try {
    return { measured: await measure_document(data) };
  } catch (error) {
    return failure(error, false);
  }
}

self.addEventListener("message", ({ data }) => {
  if (data && typeof data.key === "string") {
    analyse(data.key).then((reply) => self.postMessage(reply));
  } else if (data && Number.isInteger(data.id)) {
    answer_read(data);
  }
});
