// The transport benchmark: the same bench page (bench/transport/) in the program's test host and in
// a bare web view whose custom scheme does no more than WebKit asks (bench/transport/
// bare_transport.cpp), in turn, under Xvfb. Reports the program's times against the bare ones as a
// ratio, each direction: the part of a transfer that is ours. A plain memcpy of the same bytes is
// shown for scale.
//   node bench/transport_bench.mjs [runs]   (runs of each, alternating; medians; default 3)
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, buildDir, startX } from '../tests/e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const pages = path.join(here, 'transport');
const size = 20 * 1024 * 1024;
const runs = Math.max(1, Number(process.argv[2] ?? 3));

async function measure(x, executable, options) {
  const program = new Program(executable, { display: x.display, ...options });
  try {
    const match = await program.waitForOutput(/E2E-REPORT (.*)\n/, 300000);
    return JSON.parse(match[1]);
  } finally {
    await program.stop();
  }
}

const ours = () => measure(x, path.join(buildDir, 'tests/e2e/tarvix_e2e_host'), {
  env: {
    TARVIX_E2E_PAGES: pages,
    TARVIX_E2E_DOCUMENT_URL: 'tarvix-app://localhost/e2e/bench.html',
    TARVIX_E2E_DOWNLOAD_BYTES: String(size),
  },
});
const bare = () => measure(x, path.join(buildDir, 'bench/bare_transport'), { args: [pages, String(size)] });

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const x = await startX();
const results = { ours: [], bare: [] };
try {
  // In turn, so that a drift of the machine's speed touches both sides alike.
  for (let i = 0; i < runs; i++) {
    results.ours.push(await ours());
    results.bare.push(await bare());
  }
} finally {
  x.stop();
}

const memcpy = JSON.parse(execFileSync(path.join(buildDir, 'bench/memcpy_bench'), ['--benchmark_format=json',
  '--benchmark_filter=Memcpy20MB'], { encoding: 'utf8' }));
const toMs = { ns: 1e-6, us: 1e-3, ms: 1, s: 1000 };
const memcpyMs = memcpy.benchmarks[0].real_time * toMs[memcpy.benchmarks[0].time_unit];

const rows = [
  ['small JSON command, round trip', 'small_json_ms'],
  ['20 MB raw body, page to back end', 'upload_20mb_ms'],
  ['20 MB raw reply, back end to page', 'download_20mb_ms'],
  ['20 MB echoed (both directions)', 'echo_20mb_ms'],
  ['20 MB copied inside the page', 'page_copy_20mb_ms'],
];
const figure = (side, key) => median(results[side].map((r) => r[key]));
// Each run of ours is set against the bare run that followed it; the median of those ratios holds
// better than a ratio of medians when the machine's load drifts.
const ratio = (key) => median(results.ours.map((r, i) => r[key] / results.bare[i][key]));
console.log(`medians of ${runs} runs each${' '.repeat(12)}       ours ms    bare ms  ours/bare (pair by pair)`);
for (const [name, key] of rows) {
  const a = figure('ours', key);
  const b = figure('bare', key);
  console.log(`${name.padEnd(40)} ${a.toFixed(3).padStart(10)} ${b.toFixed(3).padStart(10)} ${ratio(key).toFixed(2).padStart(10)}`);
}
console.log(`${'20 MB memcpy in C++ (for scale)'.padEnd(40)} ${memcpyMs.toFixed(3).padStart(10)}`);
const rate = (ms) => (size / 1048576 / (ms / 1000)).toFixed(0);
for (const [direction, key] of [['upload', 'upload_20mb_ms'], ['download', 'download_20mb_ms']]) {
  const a = figure('ours', key);
  const b = figure('bare', key);
  console.log(`${direction.padEnd(9)} ours ${rate(a).padStart(5)} MiB/s   bare ${rate(b).padStart(5)} MiB/s   ratio ours/bare ${ratio(key).toFixed(2)}`);
}
