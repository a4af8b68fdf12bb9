// Measures the command transport from a page: small JSON round trips and 20 MB raw bodies in
// each direction, next to copying the same bytes inside the page.
const tarvix = window.__TARVIX__;
const size = 20 * 1024 * 1024;
const rounds = Number(new URLSearchParams(location.search).get('rounds') || 300);

async function timed(run, repeat) {
  const started = performance.now();
  for (let i = 0; i < repeat; i++) await run();
  return (performance.now() - started) / repeat;
}

const payload = new Uint8Array(size).fill(7);
const results = {};
// Warm up every road measured below: the first call of each pays for code loading, not transfer.
await tarvix.invoke('redaction_zones', { count: 0 });
await tarvix.invoke('sign_annotated_copy', payload);
await tarvix.invoke('editor_document');
results.small_json_ms = await timed(() => tarvix.invoke('redaction_zones', { count: 1 }), rounds);
results.upload_20mb_ms = await timed(() => tarvix.invoke('sign_annotated_copy', payload), 5);
results.download_20mb_ms = await timed(() => tarvix.invoke('editor_document'), 5);
results.echo_20mb_ms = await timed(() => tarvix.invoke('save_annotated_copy', payload), 5);
results.page_copy_20mb_ms = await timed(() => { new Uint8Array(payload); return Promise.resolve(); }, 20);
await tarvix.invoke('switch_mode', { mode: JSON.stringify(results) });
