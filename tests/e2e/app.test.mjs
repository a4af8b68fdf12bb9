// The real program under Xvfb: its window, its pages, and the command transport of its GTK and
// WebKit layer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, buildDir, useX } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const x = useX();

function pixel(file, px, py) {
  return execFileSync('convert', [file, '-format', `%[pixel:p{${px},${py}}]`, 'info:'], { encoding: 'utf8' });
}

function colourCount(file, geometry) {
  return Number(execFileSync('convert', [file, '-crop', geometry, '+repage', '-format', '%k', 'info:'], { encoding: 'utf8' }));
}

test('the window shows the bar and the home page from the embedded pages', async () => {
  const program = new Program(path.join(buildDir, 'tarvix'), { display: x.display });
  try {
    const line = await program.waitForJournal(/^barres mesurées : /);
    assert.match(line, /^barres mesurées : 52\.0 et 34\.0 px physiques ; fenêtre 1100x800, document 1100x714 à \(0, 52\)/);
    const { x: left, y: top, width, height } = await program.windowGeometry();
    // The home page paints some time after its load: the picture is taken once it is there.
    const shot = await program.screenshotWhen('main-window',
                                              (file) => colourCount(file, `1100x714+${left}+${top + 52}`) > 50);
    assert.deepEqual([width, height], [1100, 800]);
    assert.ok(colourCount(shot, `1100x52+${left}+${top}`) > 20, 'the title bar is drawn');
    assert.ok(colourCount(shot, `1100x714+${left}+${top + 52}`) > 50, 'the home page is drawn');
    assert.match(pixel(shot, 2, 2), /srgb\(0,0,0\)|black/, 'nothing outside the window');
  } finally {
    await program.stop();
  }
});

test('commands travel from a page and back: JSON, errors, 20 MB raw bytes', async () => {
  const program = new Program(path.join(buildDir, 'tests/e2e/tarvix_e2e_host'), {
    display: x.display,
    env: {
      TARVIX_E2E_PAGES: path.join(here, 'pages'),
      TARVIX_E2E_DOCUMENT_URL: 'tarvix-app://localhost/e2e/transport.html',
    },
  });
  try {
    const match = await program.waitForOutput(/E2E-REPORT (.*)\n/, 180000);
    const report = JSON.parse(match[1]);
    assert.equal(report.hasInterface, true);
    assert.deepEqual(report.json, { reply: null });
    assert.deepEqual(report.notFound, { error: 'Command nope_command not found' });
    assert.deepEqual(report.invalidArgs, {
      error: 'invalid args `bottom` for command `chrome_metrics`: invalid type: string "34", expected f64',
    });
    // A task command's arguments are checked before its work starts.
    assert.match(report.taskArgs.error, /for command `redact_document`/);
    // A task command's failure travels back as its error text.
    assert.deepEqual(report.taskError, { error: "Ouvrez d'abord un document PDF." });
    assert.match(report.frameworkRefused.error, /plugin:window\|set_size not allowed/);
    assert.deepEqual(report.frameworkGranted, { reply: false });
    assert.deepEqual(report.atLimit, { reply: null });
    assert.deepEqual(report.overLimit, { error: 'the request body is larger than command chrome_metrics takes' });
    for (const name of ['more', 'past the limit', 'less', 'none', 'not a number', 'negative', 'too long']) {
      assert.deepEqual(report.named[name], { same: true }, `a body of 3 MiB named ${name}`);
    }
    assert.deepEqual(report.namedAtLimit, { reply: null });
    const overLimit = { error: 'the request body is larger than command chrome_metrics takes' };
    assert.deepEqual(report.namedOverLimit, overLimit);
    assert.deepEqual(report.namedUnderOverLimit, overLimit);
    assert.equal(report.raw.length, 20 * 1024 * 1024);
    assert.equal(report.raw.same, true);
    assert.match(report.policy, /^default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-/);
    assert.match(report.pageType, /^text\/html/);
    console.log(`20 MB raw round trip in the page: ${report.raw.milliseconds.toFixed(1)} ms`);
    assert.deepEqual(await program.exited, { code: 0, signal: null });
  } finally {
    await program.stop();
  }
});

// A foreign page (a file: page stands for a PDF's content, the built-in viewer's frame, a linked
// page) is stopped by its own web process: no command of the program runs, and a large body it
// sends never reaches the program, whose memory stays where it was.
test('a page outside the program\'s origin cannot reach its commands, nor cost the program a large body', async () => {
  const body = 256 * 1024 * 1024;
  const foreign = path.join(mkdtempSync(path.join(tmpdir(), 'tarvix-foreign-')), 'foreign.html');
  writeFileSync(foreign, `<!doctype html><meta charset="utf-8"><body><script>
    const report = (text) => window.webkit.messageHandlers.tarvixE2E.postMessage(text);
    const outcome = (request) => request.then((r) => r.text()).then((t) => 'answered ' + t, (e) => 'failed ' + e);
    // Every page of the body is touched, so that it is real memory of this web process.
    const big = new Uint8Array(${body});
    for (let i = 0; i < big.length; i += 4096) big[i] = 1;
    window.sendBig = () => outcome(fetch('tarvix-app://localhost/ipc/save_annotated_copy', { method: 'POST', body: big }))
      .then((text) => report('big ' + text));
    outcome(fetch('tarvix-app://localhost/ipc/redaction_zones', { method: 'POST', body: '{"count":5}' }))
      .then((text) => report('small ' + text));
  </script></body>`);
  const attacker = new Program(path.join(buildDir, 'tests/e2e/tarvix_e2e_host'), {
    display: x.display,
    control: true,
    // The test's message handler, which every frame sees: the foreign page reports through it.
    env: { TARVIX_E2E_DOCUMENT_URL: `file://${foreign}`, TARVIX_E2E_VIEWER_SCRIPT: 'void 0', TARVIX_E2E_PRINT_UI_STATE: '1' },
  });
  const memory = (key) => Number(readFileSync(`/proc/${attacker.child.pid}/status`, 'utf8')
    .match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm'))[1]) * 1024;
  try {
    const small = await attacker.waitForOutput(/^E2E-VIEWER small (.*)$/m, 120000);
    assert.match(small[1], /^failed /, 'the foreign call fails in its own page');
    const before = memory('VmRSS');
    const peakBefore = memory('VmHWM');
    await attacker.run('document', 'window.sendBig()');
    const big = await attacker.waitForOutput(/^E2E-VIEWER big (.*)$/m, 120000);
    assert.match(big[1], /^failed /, 'the large foreign call fails in its own page');
    // The highest the program's memory ever went: a body it had been handed would show there whole.
    const peak = memory('VmHWM');
    console.log(`main process: ${(before / 2 ** 20).toFixed(0)} MiB before, peak ${(peak / 2 ** 20).toFixed(0)} MiB after a ` +
      `${body / 2 ** 20} MiB foreign body (peak before ${(peakBefore / 2 ** 20).toFixed(0)} MiB)`);
    assert.ok(peak - Math.max(before, peakBefore) < body / 8, `the program's peak grew by ${peak - Math.max(before, peakBefore)} bytes`);
    assert.ok(!/"zones":5/.test(attacker.output), 'no command of the foreign page ran');
    assert.deepEqual(attacker.journalLines().filter((line) => line.startsWith('commande')), [], 'no call reached the program');
  } finally {
    await attacker.stop();
  }
});
