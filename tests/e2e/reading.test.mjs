// Reading in the real program under Xvfb: the viewer's page and zoom are followed, remembered
// across documents and restarts, restored when a document comes back, and the bookmark takes the
// viewer back to its page. The program is driven through its viewer bridge by a control file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { appendFileSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, buildDir, useX } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const onePage = path.resolve(here, '../fixtures/files/one_page.pdf');
const host = path.join(buildDir, 'tests/viewer/tarvix_reading_host');
const tarvix = path.join(buildDir, 'tarvix');
// The built-in viewer can take several seconds to lay out its first document under Xvfb.
const loadTimeout = 180000;
// The bar follows the viewer within about a second on an idle machine; the bound is for a
// machine as loaded as a developer's during a build, where a second of the viewer's can take ten.
const followTimeout = 20000;
const x = useX();

// a.pdf has four pages, b.pdf two; both made from our one-page fixture by qpdf.
function documentsFolder() {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-reading-'));
  execFileSync('qpdf', ['--empty', '--pages', onePage, onePage, onePage, onePage, '--', path.join(folder, 'a.pdf')]);
  execFileSync('qpdf', ['--empty', '--pages', onePage, onePage, '--', path.join(folder, 'b.pdf')]);
  return folder;
}

class ReadingProgram extends Program {
  constructor(folder, args, homeOf) {
    const control = path.join(mkdtempSync(path.join(tmpdir(), 'tarvix-control-')), 'control');
    writeFileSync(control, '');
    const env = { TARVIX_E2E_PRINT_UI_STATE: '1', TARVIX_E2E_CONTROL: control };
    if (homeOf) {
      for (const key of ['HOME', 'XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_RUNTIME_DIR']) env[key] = homeOf.environment[key];
    }
    super(host, { display: x.display, args, cwd: folder, env });
    this.control = control;
    this.folder = folder;
  }

  send(line) { appendFileSync(this.control, `${line}\n`); }

  uiStates() { return [...this.output.matchAll(/E2E-UI-STATE (.*)\n/g)].map((match) => JSON.parse(match[1])); }
  lastUiState() { return this.uiStates().at(-1) ?? null; }

  waitForState(predicate, what, timeoutMs = loadTimeout) {
    return this.waitFor(() => { const state = this.lastUiState(); return state && predicate(state) ? state : null; }, what, timeoutMs);
  }

  // The viewer's own answer: {"page":"3","pages":4,"zoom":1.5}.
  async position() {
    const before = [...this.output.matchAll(/E2E-POSITION (.*)\n/g)].length;
    this.send('position');
    await this.waitFor(() => [...this.output.matchAll(/E2E-POSITION (.*)\n/g)].length > before, 'the viewer position');
    const answer = [...this.output.matchAll(/E2E-POSITION (.*)\n/g)].at(-1)[1];
    return answer === 'none' ? null : JSON.parse(answer);
  }

  memoryFile() { return path.join(this.environment.XDG_DATA_HOME, 'com.tarvix.viewer', 'lecture.json'); }
  remembered(name) {
    const file = this.memoryFile();
    if (!existsSync(file)) return null;
    return JSON.parse(readFileSync(file, 'utf8')).documents.find((entry) => entry.path === path.join(this.folder, name)) ?? null;
  }

  handOver(name) {
    const launch = spawnSync(tarvix, [name], { cwd: this.folder, env: this.environment, timeout: 60000 });
    assert.equal(launch.status, 0, `second launch with ${name}`);
  }
}

const showing = (name, page) => (state) => state.mode === 'lecture' && state.document === name && state.page === page;

async function moveTo(program, page, zoom) {
  if (zoom !== undefined) {
    program.send(`zoom ${zoom}`);
    await program.waitForOutput(/E2E-ZOOM done\n/, loadTimeout);
  }
  program.send(`page ${page}`);
  await program.waitForState((state) => state.page === page, `the bar on page ${page}`, followTimeout);
}

test('page and zoom survive another document, a return and a restart; the bookmark takes the viewer back', async () => {
  const folder = documentsFolder();
  const first = new ReadingProgram(folder, ['a.pdf']);
  let second;
  try {
    // The poll reports the first page once the viewer has laid the document out.
    await first.waitForState(showing('a.pdf', 1), 'a.pdf read on page 1');
    await moveTo(first, 3, 1.5);
    await first.waitForJournal(/^zoom retenu : Some\(1\.5\)$/, followTimeout);
    assert.deepEqual(first.remembered('a.pdf'), { path: path.join(folder, 'a.pdf'), page: 3, bookmark: null, zoom: 1.5 });

    // Another document replaces it; the position of a.pdf was captured before.
    first.handOver('b.pdf');
    await first.waitForState(showing('b.pdf', 1), 'b.pdf read on page 1');
    assert.deepEqual(first.remembered('a.pdf'), { path: path.join(folder, 'a.pdf'), page: 3, bookmark: null, zoom: 1.5 });

    // Back to a.pdf: the viewer opens it on page 3 at 150 %.
    first.handOver('a.pdf');
    await first.waitForState(showing('a.pdf', 3), 'a.pdf back on page 3');
    assert.deepEqual(await first.position(), { page: '3', pages: 4, zoom: 1.5 });
    await first.stop();

    // After a restart the same comes from lecture.json.
    second = new ReadingProgram(folder, ['a.pdf'], first);
    await second.waitForState(showing('a.pdf', 3), 'a.pdf on page 3 after a restart');
    assert.deepEqual(await second.position(), { page: '3', pages: 4, zoom: 1.5 });

    // A bookmark on page 2, a move away, and the bookmark brings the viewer back.
    await moveTo(second, 2);
    second.send('command toggle_bookmark');
    await second.waitForState((state) => state.bookmark === 2 && state.page === 2, 'the bookmark on page 2', followTimeout);
    await second.waitForJournal(/^marque-page : Some\(2\)$/, followTimeout);
    await moveTo(second, 4);
    second.send('command go_to_bookmark');
    await second.waitForState((state) => state.page === 2 && state.bookmark === 2, 'the viewer back on page 2', followTimeout);
    assert.equal((await second.position()).page, '2');
    assert.deepEqual(second.remembered('a.pdf'), { path: path.join(folder, 'a.pdf'), page: 2, bookmark: 2, zoom: 1.5 });
    assert.ok(!second.journalLines().includes('marque-page : lecteur injoignable'));
  } finally {
    await first.stop();
    if (second) await second.stop();
  }
});
