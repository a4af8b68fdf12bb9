// The window as it starts, in the real program under Xvfb: its bar is there while a document given
// on the command line still loads, and without a document its keys work before any click.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, activeWindow, buildDir, useX } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.resolve(here, '../fixtures/files/one_page.pdf');
const host = path.join(buildDir, 'tests/e2e/tarvix_e2e_host');
// The window and its pages can be slow to come up under Xvfb on a loaded machine.
const slow = 90000;
const x = useX();

// The program's visible file chooser windows, known by the role GTK gives them.
function fileChoosers(program) {
  return x.findWindows('--onlyvisible', '--pid', program.child.pid).filter((id) => {
    try {
      return execFileSync('xprop', ['-display', x.display, '-id', id, 'WM_WINDOW_ROLE'],
                          { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).includes('"GtkFileChooserDialog"');
    } catch {
      return false;  // the window went away meanwhile
    }
  });
}

const setUpPage = (program, view) => program.output.match(new RegExp(`^E2E-SET-UP-PAGE ${view} (.*)$`, 'm'))?.[1];

// Set-up asks for the bar's page with the window, whatever the document zone is to show: a
// document given on the command line is only asked for afterwards, so the window never stands
// without its title bar and window buttons while the document loads.
test('the bar\'s page is asked for with the window, before a document given at start-up', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-start-'));
  copyFileSync(fixture, path.join(folder, 'doc.pdf'));
  const program = new Program(host, { display: x.display, args: ['doc.pdf'], cwd: folder });
  try {
    await program.waitForOutput(/^E2E-SET-UP-PAGE document /m, slow);
    assert.equal(setUpPage(program, 'chrome'), 'tarvix-app://localhost/nocturne.html', 'the bar\'s page asked for at set-up');
    assert.equal(setUpPage(program, 'document'), '', 'the document not asked for yet');
    const { x: left, y: top, width } = await program.windowGeometry(undefined, { timeoutMs: slow });
    await program.waitForJournal(/^barres mesurées : /, slow);
    // The bar draws some time after it has measured itself: the picture is taken once the close
    // button shows over the title bar's background.
    const close = `46x52+${left + width - 46}+${top}`;
    const shot = await program.screenshotWhen('start-bar', (file) => program.colourCount(file, close) > 2,
                                              'the close button drawn', slow);
    assert.ok(program.colourCount(shot, `${width}x52+${left}+${top}`) > 20, 'the title bar is drawn');
    await program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/doc\.pdf$/, slow);
  } finally {
    await program.stop();
  }
});

test('without a document, Ctrl+O opens the open dialog before any click', async () => {
  const program = new Program(host, { display: x.display });
  try {
    await program.waitForJournal(/^fenêtre prête en \d+ ms$/, slow);
    await program.waitForShown();
    const id = await program.mainWindow(slow);
    // The window manager gives a new window the keyboard: nothing of the test's does.
    await program.waitFor(() => activeWindow(x.display) === Number(id), 'the new window given the keyboard', slow);
    program.screenshot('start-home-page');
    x.xdotool('key', 'ctrl+o');
    await program.waitFor(() => fileChoosers(program).length === 1, 'our open dialog after Ctrl+O', 20000);
    program.screenshot('start-home-open-dialog');
    await program.waitFor(() => fileChoosers(program).map(Number).includes(activeWindow(x.display)),
                          'our open dialog given the keyboard', slow);
    x.xdotool('key', 'Escape');
    await program.waitFor(() => fileChoosers(program).length === 0, 'the dialog closed', slow);
  } finally {
    await program.stop();
  }
});
