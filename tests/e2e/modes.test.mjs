// The bar and home pages in the real window: languages, reading and editing, window buttons,
// fullscreen, and the windowed geometry kept when the window closes in fullscreen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, buildDir, startX } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.resolve(here, '../fixtures/files/one_page.pdf');
const host = path.join(buildDir, 'tests/e2e/tarvix_e2e_host');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
let x;

before(async () => { x = await startX(); });
after(() => x.stop());

// A script for the bar page that waits for `ready()` before `act()`, whenever it is run.
function barStep(after, ready, act) {
  return { after, view: 'chrome', script: `(function step() {
    try { if (${ready}) { ${act}; return; } } catch (e) {}
    setTimeout(step, 200);
  })();` };
}

function pixel(file, px, py) {
  return execFileSync('convert', [file, '-format', `%[pixel:p{${px},${py}}]`, 'info:'], { encoding: 'utf8' });
}

function documents() {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-modes-'));
  copyFileSync(fixture, path.join(folder, 'a.pdf'));
  copyFileSync(fixture, path.join(folder, 'b.pdf'));
  return folder;
}

function barsLine(program, width, height) {
  return program.waitForJournal(new RegExp(`^barres mesurées : .* ; fenêtre ${width}x${height},`), 30000);
}

for (const language of ['fr', 'ar']) {
  test(`the bar and the home page in ${language}`, async () => {
    const program = new Program(host, { display: x.display, args: [`--tarvix-langue=${language}`] });
    try {
      await program.waitForJournal(/^fenêtre prête en \d+ ms$/);
      await barsLine(program, 1100, 800);
      await sleep(1500);
      program.screenshot(`home-${language}`);
    } finally {
      await program.stop();
    }
  });
}

test('a document in reading with its tab, then the annotate page', async () => {
  const folder = documents();
  const program = new Program(host, {
    display: x.display,
    args: ['a.pdf', 'b.pdf', '--tarvix-onglet=0'],
    cwd: folder,
    env: {
      TARVIX_E2E_STEPS: JSON.stringify([
        barStep(12000, "!document.getElementById('mode-edition').disabled", "document.getElementById('mode-edition').click()"),
      ]),
    },
  });
  try {
    await program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/a\.pdf$/);
    await sleep(2000);
    program.screenshot('reading-fr');
    await program.waitForJournal(/^mode édition en \d+ ms : tarvix-app:\/\/localhost\/pdfjs\/web\/viewer\.html$/, 40000);
    await sleep(2000);
    program.screenshot('annotate-fr');
  } finally {
    await program.stop();
  }
});

test('window buttons and fullscreen; closing in fullscreen keeps the windowed size', async () => {
  const click = (id) => `document.getElementById('${id}').click()`;
  const ready = "document.getElementById('agrandir') && window.__TARVIX__";
  const program = new Program(host, {
    display: x.display,
    env: {
      TARVIX_E2E_STEPS: JSON.stringify([
        barStep(6000, ready, click('agrandir')),
        barStep(11000, ready, click('agrandir')),
        barStep(16000, ready, "window.__TARVIX__.invoke('toggle_fullscreen')"),
        barStep(22000, ready, click('fermer')),
      ]),
    },
  });
  await barsLine(program, 1100, 800);
  await barsLine(program, 1280, 1024);  // maximized
  await program.waitFor(() => program.journalLines().filter((l) => / fenêtre 1100x800,/.test(l)).length >= 2, 'restored');
  await program.waitForOutput(/E2E-STEP chrome\n(.|\n)*E2E-STEP chrome\n(.|\n)*E2E-STEP chrome\n/, 30000);
  await sleep(2000);
  const geometry = program.windowGeometry();
  assert.deepEqual([geometry.width, geometry.height], [1280, 1024], 'fullscreen covers the screen');
  const shot = program.screenshot('fullscreen');
  // The document web view (the home page) reaches the far corner: no bar, no bare window.
  assert.equal(pixel(shot, 1270, 1015), pixel(shot, 10, 500), 'the document zone covers the whole window');
  const exited = await program.exited;
  assert.deepEqual(exited, { code: 0, signal: null }, 'the close button ends the program');

  // Started again with the same home: the windowed size, not the fullscreen one.
  const restarted = new Program(host, { display: x.display, home: program.home });
  try {
    await restarted.waitFor(() => restarted.journalLines().filter((l) => l.startsWith('fenêtre prête')).length >= 2, 'second start');
    await sleep(1500);
    const size = restarted.windowGeometry();
    assert.deepEqual([size.width, size.height], [1100, 800]);
  } finally {
    await restarted.stop();
  }
});

test('the minimize button minimizes', async () => {
  const program = new Program(host, {
    display: x.display,
    env: { TARVIX_E2E_STEPS: JSON.stringify([barStep(5000, "document.getElementById('reduire')", "document.getElementById('reduire').click()")]) },
  });
  try {
    await program.waitForOutput(/E2E-STEP chrome\n/, 30000);
    await program.waitFor(() => {
      const info = spawnSync('xwininfo', ['-display', x.display, '-name', 'Tarvix'], { encoding: 'utf8' }).stdout ?? '';
      return /Map State: IsUnMapped|Map State: IsUnviewable/.test(info);
    }, 'the window minimized', 15000);
  } finally {
    await program.stop();
  }
});
