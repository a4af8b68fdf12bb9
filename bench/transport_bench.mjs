// The transport benchmark: the same bench page (bench/transport/) in the program's test host and in
// a bare web view whose custom scheme does no more than WebKit asks (bench/transport/
// bare_transport.cpp), in turn, under Xvfb. Reports the program's times against the bare ones as a
// ratio, each direction: the part of a transfer that is ours. A plain memcpy of the same bytes is
// shown for scale.
//   node bench/transport_bench.mjs [runs] [transfers]
// runs: starts of each program, alternating (default 15); transfers: 20 MB transfers each way in
// one start (default 3). A run's figure is the median of its transfers; the table shows the median
// of the runs' figures, the ratio of those medians, and the spread of the run-by-run ratios (each
// run of ours against the bare run next to it): their median and interquartile range.
import { execFileSync } from 'node:child_process';
import { loadavg } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, buildDir, startX } from '../tests/e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const pages = path.join(here, 'transport');
const size = 20 * 1024 * 1024;
const runs = Math.max(1, Number(process.argv[2] ?? 15));
const transfers = Math.max(1, Number(process.argv[3] ?? 3));
const query = `?transfers=${transfers}`;

let running = null;  // the program being measured, for a stop from outside
async function measure(x, executable, options) {
  const program = running = new Program(executable, { display: x.display, ...options });
  try {
    const match = await program.waitForOutput(/E2E-REPORT (.*)\n/, 600000);
    return JSON.parse(match[1]);
  } finally {
    await program.stop();
  }
}

const host = (executable) => () => measure(x, executable, {
  env: {
    TARVIX_E2E_PAGES: pages,
    TARVIX_E2E_DOCUMENT_URL: `tarvix-app://localhost/e2e/bench.html${query}`,
    TARVIX_E2E_DOWNLOAD_BYTES: String(size),
  },
});
const sides = [
  ['ours', host(path.join(buildDir, 'tests/e2e/tarvix_e2e_host'))],
  ['bare', () => measure(x, path.join(buildDir, 'bench/bare_transport'), { args: [pages, String(size), query] })],
];
if (process.env.TRANSPORT_BENCH_BEFORE) sides.push(['before', host(process.env.TRANSPORT_BENCH_BEFORE)]);

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (sorted.length - 1) * q;
  const low = Math.floor(at);
  return sorted[low] + (sorted[Math.min(low + 1, sorted.length - 1)] - sorted[low]) * (at - low);
};
const median = (values) => quantile(values, 0.5);

const loads = [loadavg()[0]];
const x = await startX();
// Stopped from outside (a long run cut short): no program or X server is left behind.
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, async () => {
    if (running) await running.stop();
    x.stop();
    process.exit(1);
  });
}
const results = Object.fromEntries(sides.map(([side]) => [side, []]));
try {
  // In turn, so that a drift of the machine's speed touches every side alike; which side goes
  // first changes from run to run, so that none always follows another.
  for (let i = 0; i < runs; i++) {
    const order = sides.map((_, k) => sides[(i + k) % sides.length]);
    for (const [side, run] of order) results[side].push(await run());
    loads.push(loadavg()[0]);
    const figures = (key) => sides.map(([side]) => results[side][i][key].toFixed(0)).join('/');
    process.stderr.write(`run ${i + 1}/${runs}: up ${figures('upload_20mb_ms')} ms, down ${figures('download_20mb_ms')} ms ` +
                         `(${sides.map(([side]) => side).join('/')}), load ${loads.at(-1).toFixed(1)}\n`);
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
const pairRatios = (key, side = 'ours', floor = 'bare') => results[side].map((r, i) => r[key] / results[floor][i][key]);
console.log(`${runs} runs of each, ${transfers} transfers each way a run; load average ` +
            `${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)} (median ${median(loads).toFixed(1)})`);
console.log(`${'median of runs'.padEnd(40)} ${'ours ms'.padStart(10)} ${'bare ms'.padStart(10)} ` +
            `${'ratio'.padStart(7)}   run by run: median [Q1-Q3]`);
for (const [name, key] of rows) {
  const a = figure('ours', key);
  const b = figure('bare', key);
  const pairs = pairRatios(key);
  console.log(`${name.padEnd(40)} ${a.toFixed(3).padStart(10)} ${b.toFixed(3).padStart(10)} ${(a / b).toFixed(2).padStart(7)}` +
              `   ${median(pairs).toFixed(2)} [${quantile(pairs, 0.25).toFixed(2)}-${quantile(pairs, 0.75).toFixed(2)}]`);
}
console.log(`${'20 MB memcpy in C++ (for scale)'.padEnd(40)} ${memcpyMs.toFixed(3).padStart(10)}`);
const rate = (ms) => (size / 1048576 / (ms / 1000)).toFixed(0);
for (const [direction, key] of [['up', 'upload_20mb_ms'], ['down', 'download_20mb_ms']]) {
  const a = figure('ours', key);
  const b = figure('bare', key);
  const pairs = pairRatios(key);
  console.log(`${direction.padEnd(5)} ours ${rate(a).padStart(5)} MiB/s   bare ${rate(b).padStart(5)} MiB/s   ` +
              `ratio of medians ${(a / b).toFixed(2)}   run by run ${median(pairs).toFixed(2)} ` +
              `[${quantile(pairs, 0.25).toFixed(2)}-${quantile(pairs, 0.75).toFixed(2)}]`);
}
if (results.before) {
  for (const [direction, key] of [['up', 'upload_20mb_ms'], ['down', 'download_20mb_ms']]) {
    const spread = (side, floor) => {
      const pairs = pairRatios(key, side, floor);
      return `${(figure(side, key) / figure(floor, key)).toFixed(2)} (run by run ${median(pairs).toFixed(2)} ` +
             `[${quantile(pairs, 0.25).toFixed(2)}-${quantile(pairs, 0.75).toFixed(2)}])`;
    };
    console.log(`${direction.padEnd(5)} before ${figure('before', key).toFixed(0).padStart(6)} ms   before/bare ` +
                `${spread('before', 'bare')}   ours/before ${spread('ours', 'before')}`);
  }
}
if (process.env.TRANSPORT_BENCH_JSON) {
  const { writeFileSync } = await import('node:fs');
  writeFileSync(process.env.TRANSPORT_BENCH_JSON, JSON.stringify({ runs, transfers, loads, results }));
}
