// The transport benchmark: runs the program's test host under Xvfb with the bench page, and sets
// the page's figures next to a plain memcpy of the same 20 MB in C++ (the limit).
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, buildDir, startX } from '../tests/e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const size = 20 * 1024 * 1024;
const x = await startX();
const program = new Program(path.join(buildDir, 'tests/e2e/tarvix_e2e_host'), {
  display: x.display,
  env: {
    TARVIX_E2E_PAGES: path.join(here, 'transport'),
    TARVIX_E2E_DOCUMENT_URL: 'tarvix-app://localhost/e2e/bench.html',
    TARVIX_E2E_DOWNLOAD_BYTES: String(size),
  },
});
try {
  const match = await program.waitForOutput(/E2E-REPORT (.*)\n/, 180000);
  const page = JSON.parse(match[1]);
  const memcpy = JSON.parse(execFileSync(path.join(buildDir, 'bench/memcpy_bench'), ['--benchmark_format=json',
    '--benchmark_filter=Memcpy20MB'], { encoding: 'utf8' }));
  const toMs = { ns: 1e-6, us: 1e-3, ms: 1, s: 1000 };
  const memcpyMs = memcpy.benchmarks[0].real_time * toMs[memcpy.benchmarks[0].time_unit];
  const rows = [
    ['small JSON command, round trip', page.small_json_ms],
    ['20 MB raw body, page to back end', page.upload_20mb_ms],
    ['20 MB raw reply, back end to page', page.download_20mb_ms],
    ['20 MB echoed (both directions)', page.echo_20mb_ms],
    ['20 MB copied inside the page', page.page_copy_20mb_ms],
    ['20 MB memcpy in C++ (limit)', memcpyMs],
  ];
  for (const [name, ms] of rows) console.log(`${name.padEnd(40)} ${ms.toFixed(3).padStart(10)} ms`);
  console.log(`ratio upload / memcpy:   ${(page.upload_20mb_ms / memcpyMs).toFixed(1)}`);
  console.log(`ratio download / memcpy: ${(page.download_20mb_ms / memcpyMs).toFixed(1)}`);
  console.log(`upload throughput:   ${(size / 1048576 / (page.upload_20mb_ms / 1000)).toFixed(0)} MiB/s`);
  console.log(`download throughput: ${(size / 1048576 / (page.download_20mb_ms / 1000)).toFixed(0)} MiB/s`);
} finally {
  await program.stop();
  x.stop();
}
