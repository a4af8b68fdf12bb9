// Drives the command transport from a page of the program's own origin and reports the results.
const tarvix = window.__TARVIX__;

async function attempt(call) {
  try {
    return { reply: await call() };
  } catch (error) {
    return { error };
  }
}

function pseudoRandomBytes(size) {
  const bytes = new Uint8Array(size);
  let state = 0x9e3779b9;
  for (let i = 0; i < size; i++) {
    state ^= state << 13; state ^= state >>> 17; state ^= state << 5;
    bytes[i] = state & 0xff;
  }
  return bytes;
}

function sameBytes(a, b) {
  if (a.byteLength !== b.byteLength) return false;
  for (let i = 0; i < a.byteLength; i++) if (a[i] !== b[i]) return false;
  return true;
}

const results = { hasInterface: typeof tarvix === 'object' };
results.json = await attempt(() => tarvix.invoke('chrome_metrics', { top: 52, bottom: 34 }));
results.notFound = await attempt(() => tarvix.invoke('nope_command', {}));
results.invalidArgs = await attempt(() => tarvix.invoke('chrome_metrics', { top: 10, bottom: '34' }));
results.taskArgs = await attempt(() => tarvix.invoke('redact_document', {}));
results.taskError = await attempt(() => tarvix.invoke('undo_text_edit'));
results.frameworkRefused = await attempt(() => tarvix.invoke('plugin:window|set_size', {}));
results.frameworkGranted = await attempt(() => tarvix.invoke('plugin:window|is_maximized', {}));

// A command's arguments up to what it takes (4 MiB) reach it; one byte more is refused unread.
const argumentsOfSize = (size) => {
  const base = JSON.stringify({ top: 52, bottom: 34, pad: '' }).length;
  return { top: 52, bottom: 34, pad: 'x'.repeat(size - base) };
};
results.atLimit = await attempt(() => tarvix.invoke('chrome_metrics', argumentsOfSize(4 * 1024 * 1024)));
results.overLimit = await attempt(() => tarvix.invoke('chrome_metrics', argumentsOfSize(4 * 1024 * 1024 + 1)));

const sent = pseudoRandomBytes(20 * 1024 * 1024);
const started = performance.now();
const echoed = await attempt(() => tarvix.invoke('save_annotated_copy', sent));
const milliseconds = performance.now() - started;
results.raw = echoed.error !== undefined
  ? { error: echoed.error }
  : { length: echoed.reply.byteLength, same: sameBytes(sent, new Uint8Array(echoed.reply)), milliseconds };

// The length a page names for a raw body only sizes the program's buffer: a body shorter or longer
// than named, or a name that is no number, arrives whole and exact, and the limit holds whatever
// is named.
async function callNaming(command, body, named, type = 'application/octet-stream') {
  const response = await fetch(`/ipc/${command}`, {
    method: 'POST',
    headers: { 'Content-Type': type, 'Tarvix-Body-Length': named },
    body,
  });
  if (!response.ok) return { error: await response.json() };
  return { reply: response.headers.get('Content-Type').startsWith('application/octet-stream')
    ? new Uint8Array(await response.arrayBuffer()) : await response.json() };
}
const named = pseudoRandomBytes(3 * 1024 * 1024 + 7);
results.named = {};
for (const [name, length] of [['more', String(1024 * 1024 * 1024)], ['past the limit', String(2 ** 40)],
                              ['less', '10'], ['none', '0'], ['not a number', '12abc'], ['negative', '-5'],
                              ['too long', '9'.repeat(30)]]) {
  const echoed = await callNaming('save_annotated_copy', named, length);
  results.named[name] = echoed.error !== undefined ? echoed : { same: sameBytes(named, echoed.reply) };
}
const metrics = (size) => new TextEncoder().encode(JSON.stringify(argumentsOfSize(size)));
const limit = 4 * 1024 * 1024;
results.namedAtLimit = await callNaming('chrome_metrics', metrics(limit), '10', 'application/json');
results.namedOverLimit = await callNaming('chrome_metrics', metrics(limit + 1), String(limit + 1), 'application/json');
results.namedUnderOverLimit = await callNaming('chrome_metrics', metrics(limit + 1), String(limit), 'application/json');

const page = await fetch('/index.html');
results.policy = page.headers.get('Content-Security-Policy');
results.pageType = page.headers.get('Content-Type');

await tarvix.invoke('switch_mode', { mode: JSON.stringify(results) });
