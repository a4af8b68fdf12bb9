// The editing pages' questions in the real program: GTK dialogs under Xvfb, answered by the user.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, buildDir, useX, xdotool } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const x = useX();

function colourCount(file, { x: left, y: top, width, height }) {
  return Number(execFileSync('convert', [file, '-crop', `${width}x${height}+${left}+${top}`, '+repage', '-format', '%k', 'info:'],
    { encoding: 'utf8' }));
}

// The question once the window manager has placed it where it stays, it has the keyboard, and its
// text and buttons are drawn there.
async function shownQuestion(program, title, picture) {
  const geometry = await program.windowGeometry(title);
  await program.waitForActive(title);
  return program.waitFor(() => {
    const now = program.lookAtWindow(title);
    const same = now && ['x', 'y', 'width', 'height'].every((key) => now[key] === geometry[key]);
    return same && colourCount(program.screenshot(picture), geometry) > 20 ? geometry : undefined;
  }, `"${title}" drawn where it settled`);
}

test('the discard question shows the group that fits and answers what the user chose', async () => {
  const program = new Program(path.join(buildDir, 'tests/e2e/tarvix_e2e_host'), {
    display: x.display,
    env: {
      TARVIX_LANGUE: 'en',
      TARVIX_E2E_PAGES: path.join(here, 'pages'),
      TARVIX_E2E_DOCUMENT_URL: 'tarvix-app://localhost/e2e/discard.html',
    },
  });
  try {
    // Shapes come before a signature frame; Escape closes the dialog, which keeps the work.
    await shownQuestion(program, 'Unsaved shapes', 'discard-shapes-question');
    xdotool(program.display, 'key', 'Escape');

    // Edited text comes first; its confirming button is the right one of the two.
    const edits = await shownQuestion(program, 'Edited text not saved', 'discard-edits-question');
    xdotool(program.display, 'mousemove', String(edits.x + Math.round(edits.width * 0.75)), String(edits.y + edits.height - 12),
      'click', '1');

    const match = await program.waitForOutput(/E2E-REPORT (.*)\n/, 180000);
    assert.deepEqual(JSON.parse(match[1]), [false, true]);
    assert.deepEqual(await program.exited, { code: 0, signal: null });
  } finally {
    await program.stop();
  }
});
