// The bar and home pages in the real window: languages, reading and editing, window buttons,
// fullscreen, and the windowed geometry kept when the window closes in fullscreen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, buildDir, useX } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.resolve(here, '../fixtures/files/one_page.pdf');
const host = path.join(buildDir, 'tests/e2e/tarvix_e2e_host');
const x = useX();

// Clicks a button of the bar page as soon as the page has enabled it.
function clickWhenEnabled(id) {
  return `(function step() {
    const button = document.getElementById('${id}');
    if (button && !button.disabled) { button.click(); return; }
    setTimeout(step, 50);
  })()`;
}

function lastUiState(program) {
  const states = [...program.output.matchAll(/E2E-UI-STATE (.*)\n/g)];
  return states.length ? JSON.parse(states.at(-1)[1]) : null;
}

// A screenshot once the middle of the document zone, below the bars and the viewer's toolbar,
// shows more than a flat background.
async function shotWhenDrawn(program, name) {
  const { x: left, y: top, width, height } = await program.windowGeometry();
  const zone = `${width - 200}x${height - 260}+${left + 100}+${top + 150}`;
  return program.screenshotWhen(name, (file) => program.colourCount(file, zone) > 20);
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
  return program.waitForJournal(new RegExp(`^barres mesurées : .* ; fenêtre ${width}x${height},`), 120000);
}

for (const language of ['fr', 'ar']) {
  test(`the bar and the home page in ${language}`, async () => {
    const program = new Program(host, { display: x.display, args: [`--tarvix-langue=${language}`] });
    try {
      await program.waitForJournal(/^fenêtre prête en \d+ ms$/);
      await program.waitForShown('1100x800');
      await shotWhenDrawn(program, `home-${language}`);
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
    env: { TARVIX_E2E_PRINT_UI_STATE: '1' },
    control: true,
  });
  try {
    await program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/a\.pdf$/);
    await program.waitFor(() => lastUiState(program)?.mode === 'lecture', 'reading mode');
    await program.waitForJournal(/^page affichée : 1$/);
    await shotWhenDrawn(program, 'reading-fr');
    await program.run('chrome', clickWhenEnabled('mode-edition'));
    // The annotate page's address names no page: the page itself decides where the document opens.
    await program.waitForJournal(/^mode édition en \d+ ms : tarvix-app:\/\/localhost\/pdfjs\/web\/viewer\.html$/, 120000);
    await shotWhenDrawn(program, 'annotate-fr');
  } finally {
    await program.stop();
  }
});

test('window buttons and fullscreen; closing in fullscreen keeps the windowed size', async () => {
  const click = (id) => `document.getElementById('${id}').click()`;
  const program = new Program(host, { display: x.display, control: true });
  await program.waitForShown('1100x800');
  await program.run('chrome', click('agrandir'));
  await barsLine(program, 1280, 1024);  // maximized
  await program.run('chrome', click('agrandir'));
  await program.waitFor(() => program.journalLines().filter((l) => / fenêtre 1100x800,/.test(l)).length >= 2, 'restored');
  await program.run('chrome', "window.__TARVIX__.invoke('toggle_fullscreen')");
  await program.windowGeometry(undefined, { accept: ({ width, height }) => width === 1280 && height === 1024 });
  // The document web view (the home page) reaches the far corner: no bar, no bare window.
  let shot;
  await program.waitFor(() => {
    shot = program.screenshot('fullscreen');
    return pixel(shot, 1270, 1015) === pixel(shot, 10, 500);
  }, 'the document zone covering the whole window');
  const geometry = await program.windowGeometry();
  assert.deepEqual([geometry.width, geometry.height], [1280, 1024], 'fullscreen covers the screen');
  assert.equal(pixel(shot, 1270, 1015), pixel(shot, 10, 500), 'the document zone covers the whole window');
  await program.run('chrome', click('fermer'));
  const exited = await program.exited;
  assert.deepEqual(exited, { code: 0, signal: null }, 'the close button ends the program');

  // Started again with the same home: the windowed size, not the fullscreen one.
  const restarted = new Program(host, { display: x.display, home: program.home });
  try {
    await restarted.waitFor(() => restarted.journalLines().filter((l) => l.startsWith('fenêtre prête')).length >= 2, 'second start');
    const size = await restarted.windowGeometry();
    assert.deepEqual([size.width, size.height], [1100, 800]);
  } finally {
    await restarted.stop();
  }
});

test('the minimize button minimizes', async () => {
  const program = new Program(host, { display: x.display, control: true });
  try {
    await program.waitForShown('1100x800');
    await program.run('chrome', "document.getElementById('reduire').click()");
    await program.waitFor(() => /^(IsUnMapped|IsUnviewable)$/.test(program.mapState() ?? ''), 'the window minimized');
  } finally {
    await program.stop();
  }
});
