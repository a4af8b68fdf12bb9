// The one road from our pages to the program: commands and events over the bridge that the
// program injects into every page of its own origin before the page's scripts run.

function bridge() {
  const channel = window.__TARVIX__;
  if (!channel || typeof channel.invoke !== "function" || typeof channel.listen !== "function") {
    throw new Error("le canal du programme est absent");
  }
  return channel;
}

// Callers show the rejection under their own heading, so it is always one text, never an object.
function error_text(error) {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error.message === "string") return error.message;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

// Bytes travel as the raw request body; any typed view is sent as exactly the bytes it covers.
function request_body(args) {
  if (args === undefined || args === null) return {};
  if (args instanceof ArrayBuffer) return args;
  if (ArrayBuffer.isView(args)) {
    return args instanceof Uint8Array ? args : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
  }
  return args;
}

export function invoke(command, args) {
  return new Promise((resolve, reject) => {
    try {
      Promise.resolve(bridge().invoke(command, request_body(args))).then(resolve, (error) => {
        reject(error_text(error));
      });
    } catch (error) {
      reject(error_text(error));
    }
  });
}

// A handler that throws must not stop the others from hearing later events.
export function listen(event, handler) {
  const guarded = (message) => {
    try {
      handler(message);
    } catch (error) {
      console.warn(`${event} :`, error);
    }
  };
  return new Promise((resolve, reject) => {
    try {
      Promise.resolve(bridge().listen(event, guarded)).then((unlisten) => {
        resolve(typeof unlisten === "function" ? unlisten : () => {});
      }, (error) => reject(error_text(error)));
    } catch (error) {
      reject(error_text(error));
    }
  });
}
