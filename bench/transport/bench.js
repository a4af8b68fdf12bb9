// Measures the command transport from a page: small JSON round trips and 20 MB raw bodies in
// each direction, next to copying the same bytes inside the page. Each 20 MB transfer is timed on
// its own, up and down in turn, so that a drift of the machine's speed touches both alike; the
// report holds every time, and the median of each.
const tarvix = window.__TARVIX__;
const size = 20 * 1024 * 1024;
const parameters = new URLSearchParams(location.search);
const rounds = Number(parameters.get('rounds') || 100);
const transfers = Number(parameters.get('transfers') || 3);

async function timed(run, repeat) {
  const started = performance.now();
  for (let i = 0; i < repeat; i++) await run();
  return (performance.now() - started) / repeat;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const payload = new Uint8Array(size).fill(7);
const results = { upload_20mb_samples: [], download_20mb_samples: [], echo_20mb_samples: [] };
// Warm up every road measured below: the first call of each pays for code loading, not transfer.
await tarvix.invoke('redaction_zones', { count: 0 });
await tarvix.invoke('sign_annotated_copy', payload);
await tarvix.invoke('editor_document');
results.small_json_ms = await timed(() => tarvix.invoke('redaction_zones', { count: 1 }), rounds);
for (let i = 0; i < transfers; i++) {
  results.upload_20mb_samples.push(await timed(() => tarvix.invoke('sign_annotated_copy', payload), 1));
  results.download_20mb_samples.push(await timed(() => tarvix.invoke('editor_document'), 1));
}
for (let i = 0; i < Math.max(1, Math.floor(transfers / 2)); i++) {
  results.echo_20mb_samples.push(await timed(() => tarvix.invoke('save_annotated_copy', payload), 1));
}
results.upload_20mb_ms = median(results.upload_20mb_samples);
results.download_20mb_ms = median(results.download_20mb_samples);
results.echo_20mb_ms = median(results.echo_20mb_samples);
results.page_copy_20mb_ms = await timed(() => { new Uint8Array(payload); return Promise.resolve(); }, 20);
await tarvix.invoke('switch_mode', { mode: JSON.stringify(results) });
