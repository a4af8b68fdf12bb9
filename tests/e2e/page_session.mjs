// Scripts run in the program's pages and the real pointer over them, for end-to-end tests: the
// program reads the scripts from a control file the test appends to, and a page answers through a
// command name the program refuses and journals, which the test reads back from the journal.
import assert from 'node:assert/strict';
import { appendFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { Program, buildDir, xdotool } from './harness.mjs';

const host = path.join(buildDir, 'tests/e2e/tarvix_e2e_host');

// How long a step may take, in ms: PDF.js and the certificate picker can be slow to come up under
// Xvfb on a loaded machine.
export const slow = 120000;
// The engine's own viewer loading a document and laying out its first page, on a machine that
// builds beside the test: also the bound for a program's first document to open.
export const readerLoad = 180000;

// The journal line's label of each editing mode's page load.
export const modeLoadLabels = { edition: 'mode édition', caviardage: 'mode caviardage', modification: 'mode modification' };

export class PageSession {
  // `program`: a Program started with TARVIX_E2E_CONTROL = `control`; `patience`: how long a
  // step may take on a loaded machine, in ms.
  constructor(program, control, patience) {
    this.program = program;
    this.control = control;
    this.patience = patience;
    this.asked = 0;
    this.offsets = new Map();
  }

  xdotool(...args) {
    return xdotool(this.program.display, ...args);
  }

  run(view, script) {
    appendFileSync(this.control, `${view} ${script.replace(/\n/g, ' ')}\n`);
  }

  // The JSON value of `expression` (awaited) in the page of `view`, or undefined when no answer
  // came within `patience` (the page was being replaced).
  async ask(view, expression, patience = this.patience) {
    if (view === 'chrome') await this.program.barReady();
    const tag = `plugin:e2e|${++this.asked} `;
    this.run(view, `(async () => { let value; try { value = await (${expression}); } catch (e) { value = { failed: String(e) }; }
      window.__TARVIX__.invoke(${JSON.stringify(tag)} + JSON.stringify(value ?? null)).catch(() => {}); })();`);
    const prefix = `commande du cadre refusée : ${tag}`;
    try {
      const line = await this.program.waitFor(() => this.program.journalLines().find((l) => l.startsWith(prefix)),
        `an answer to ${expression}`, patience);
      return JSON.parse(line.slice(prefix.length));
    } catch (error) {
      if (patience === this.patience) throw error;
      return undefined;
    }
  }

  // Asks again until the answer is accepted.
  async until(view, expression, accept, what) {
    const deadline = Date.now() + this.patience;
    let last;
    while (Date.now() < deadline) {
      last = await this.ask(view, expression, 5000);
      if (last !== undefined && accept(last)) return last;
    }
    throw new Error(`timed out waiting for ${what}; last answer ${JSON.stringify(last)}\njournal:\n${this.program.journalLines().join('\n')}`);
  }

  // Where the page of `view` is on the screen: a real pointer move that the page reports.
  async calibrate(view, screenX, screenY) {
    await this.ask(view, `(() => { window.__e2ePointer = null; if (!window.__e2eWatching) { window.__e2eWatching = true;
      window.addEventListener('pointermove', (e) => { window.__e2ePointer = [e.clientX, e.clientY]; }, true); } return true; })()`);
    const here = this.xdotool('getmouselocation', '--shell');
    const [mx, my] = [Number(/X=(\d+)/.exec(here)[1]), Number(/Y=(\d+)/.exec(here)[1])];
    const [tx, ty] = mx === screenX && my === screenY ? [screenX + 7, screenY + 5] : [screenX, screenY];
    this.xdotool('mousemove', tx, ty);
    const [cx, cy] = await this.until(view, 'window.__e2ePointer', Array.isArray, `the pointer seen in ${view}`);
    this.offsets.set(view, { dx: tx - cx, dy: ty - cy });
  }

  screen(view, clientX, clientY) {
    const { dx, dy } = this.offsets.get(view);
    return [Math.round(clientX + dx), Math.round(clientY + dy)];
  }

  // What `measure` (the source of a function run in the page of `view`, which may be async) gives
  // once it has given the same for `frames` animation frames in a row: a box or a place measured
  // while the page still lays out, scrolls or animates is not where the pointer would land.
  // `measure` gives null, or an object with a `not` field saying why, while there is nothing to
  // measure yet.
  async still(view, measure, what, frames = 5) {
    const answer = await this.until(view, `(async () => {
      const measure = ${measure};
      const first = await measure();
      if (first === null || first === undefined || first.not !== undefined) return { waiting: first ?? null };
      const text = JSON.stringify(first);
      for (let i = 0; i < ${frames}; i++) {
        await new Promise((done) => requestAnimationFrame(done));
        const now = await measure();
        if (JSON.stringify(now) !== text) return { moving: [first, now ?? null] };
      }
      return { still: first };
    })()`, (value) => value?.still !== undefined, `${what}, laid out and still for ${frames} frames`);
    return answer.still;
  }

  // The element `selector` of the page of `view`, clicked in its middle with the real pointer once
  // it is enabled, laid out, still, and the topmost thing at that point.
  async clickElement(view, selector) {
    const box = await this.still(view, `() => {
      const e = document.querySelector(${JSON.stringify(selector)});
      if (!e) return { not: 'absent' };
      if (e.disabled) return { not: 'disabled' };
      const r = e.getBoundingClientRect();
      if (!(r.width > 0 && r.height > 0)) return { not: 'not laid out' };
      const [cx, cy] = [r.left + r.width / 2, r.top + r.height / 2];
      if (cx < 0 || cy < 0 || cx >= window.innerWidth || cy >= window.innerHeight) return { not: 'out of view' };
      const top = document.elementFromPoint(cx, cy);
      if (!top || !(e === top || e.contains(top))) return { not: 'covered by ' + (top ? top.tagName + '#' + top.id + '.' + top.className : 'nothing') };
      return [r.left, r.top, r.width, r.height];
    }`, `${selector} in ${view}`);
    this.xdotool('mousemove', ...this.screen(view, box[0] + box[2] / 2, box[1] + box[3] / 2), 'click', 1);
  }

  // A drag that the page sees point by point: each move is waited for, so none is merged away.
  async dragSeen(view, points) {
    const [first, ...rest] = points;
    this.xdotool('mousemove', ...first, 'mousedown', 1);
    for (const point of rest) {
      this.xdotool('mousemove', ...point);
      const { dx, dy } = this.offsets.get(view);
      await this.until(view, 'window.__e2ePointer', (seen) => Array.isArray(seen) &&
        Math.abs(seen[0] + dx - point[0]) < 1 && Math.abs(seen[1] + dy - point[1]) < 1, `the pointer at ${point}`);
    }
    this.xdotool('mouseup', 1);
  }

  stop() {
    return this.program.stop();
  }
}

// The e2e host started in `folder` with `args` on the X server `x` (from useX), its pages driven
// through a control file there. It prints its interface state (E2E-UI-STATE lines) as it changes.
export class Session extends PageSession {
  constructor(x, folder, args, env = {}) {
    const control = path.join(folder, 'control');
    writeFileSync(control, '');
    super(new Program(host, {
      display: x.display, cwd: folder, args,
      env: { TARVIX_E2E_PRINT_UI_STATE: '1', TARVIX_E2E_CONTROL: control, ...env },
    }), control, slow);
  }

  // The interface states the program printed, in order, and the last of them (undefined before any).
  uiStates() {
    return [...this.program.output.matchAll(/E2E-UI-STATE (.*)\n/g)].map((match) => JSON.parse(match[1]));
  }

  uiState() {
    return this.uiStates().at(-1);
  }

  // The element `selector` of the bar, pressed with the pointer once the bar enables it.
  async pressBar(selector) {
    if (!this.offsets.has('chrome')) {
      const window = await this.program.windowGeometry(undefined, { timeoutMs: this.patience });
      await this.calibrate('chrome', window.x + 20, window.y + 10);
    }
    await this.clickElement('chrome', selector);
  }

  // The bar's button of the editing mode `mode` pressed, and a new load of that mode's page
  // journalled after the press: a load journalled before it (an earlier visit to the same mode)
  // does not count. Then, unless `measure` is false, where the document view is on the screen.
  async switchMode(mode, { measure = true } = {}) {
    const loaded = new RegExp(`^${modeLoadLabels[mode]} en \\d+ ms : tarvix-app://localhost/pdfjs/web/viewer\\.html`);
    const loads = () => this.program.journalLines().filter((line) => loaded.test(line)).length;
    const before = loads();
    await this.pressBar(`#mode-${mode}`);
    await this.program.waitFor(() => loads() > before, `the ${mode} page loaded`, this.patience);
    if (measure) await this.documentView();
  }

  // Where the document view is on the screen: its middle is the window's.
  async documentView() {
    const window = await this.program.windowGeometry(undefined, { timeoutMs: this.patience });
    await this.calibrate('document', Math.round(window.x + window.width / 2), Math.round(window.y + window.height / 2));
  }

  // The screen points of a few PDF points of `page` (from 0), once it is rendered, in view and
  // still, from the box of the page (or of its layer of class `layer`, the one our tools add) in
  // the page's pixels and the page's conversion. `prepare`: a statement run in the page before
  // each look (the viewer may reset what it sets).
  async pagePoints(page, points, { layer = null, prepare = '' } = {}) {
    const layout = await this.still('document', `() => {
      ${prepare}
      const view = window.PDFViewerApplication?.pdfViewer?.getPageView(${page});
      if (!view || view.renderingState !== 3) return { not: 'not rendered' };
      const box = ${layer === null ? 'view.div' : `view.div.querySelector(${JSON.stringify(`.${layer}`)})`};
      if (!box) return { not: 'no layer' };
      const r = box.getBoundingClientRect();
      if (r.top < 0 || r.bottom > window.innerHeight) return { not: 'out of view' };
      return { left: r.left, top: r.top, points: ${JSON.stringify(points)}.map(([x, y]) => view.viewport.convertToViewportPoint(x, y)) };
    }`, `page ${page + 1}`);
    return layout.points.map(([vx, vy]) => this.screen('document', layout.left + vx, layout.top + vy));
  }

  // The screen box of the first element `selector` names in the document view, once it stands still.
  async screenBox(selector) {
    const r = await this.still('document', `() => {
      const element = document.querySelector(${JSON.stringify(selector)});
      if (!element) return { not: 'none' };
      const r = element.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    }`, selector);
    const [x1, y1] = this.screen('document', r.left, r.top);
    const [x2, y2] = this.screen('document', r.right, r.bottom);
    return { x: x1, y: y1, width: x2 - x1, height: y2 - y1 };
  }

  // Types `text` into the element that has the keys one character at a time, each seen by the
  // page before the next: xdotool gives each letter missing from the layout a spare key for a
  // moment, and a letter sent while the previous mapping still changes can be lost; a lost one is
  // sent again. `already` is the text the element holds before.
  async typeSeen(text, already = '') {
    let shown = already;
    for (const character of text) {
      const before = shown;
      shown += character;
      for (let attempt = 1; ; attempt++) {
        this.xdotool('type', character);
        // A blank at the end of an editable element is held as a no-break space until text
        // follows: the text is compared with blanks as typed, or a held blank would look like a
        // change before the next letter arrives.
        const now = await this.program.waitFor(async () => {
          const value = (await this.ask('document', 'document.activeElement?.textContent', 5000))?.replace(/\u00a0/g, ' ');
          return value !== undefined && value !== before ? { value } : null;
        }, `"${character}" typed`, 10000).catch(() => null);
        if (now) {
          assert.equal(now.value, shown);
          break;
        }
        if (attempt === 3) throw new Error(`"${character}" never arrived after "${before}"`);
      }
    }
  }

  // The page the editing page shows once PDF.js has set its initial view and drawn that page.
  shownEditingPage() {
    return this.until('document', `(() => { const app = window.PDFViewerApplication;
      const view = app?.pdfDocument && app.isInitialViewSet && app.pdfViewer.getPageView(app.page - 1);
      return view?.renderingState === 3 ? app.page : null; })()`, Number.isInteger, 'the editing page drawn');
  }

  // A click on the grey beside the pages, which gives the viewer the keys, then `n` pressed
  // `count` times: the viewer's own key for the next page. Start-up is over first: the bar's
  // page comes after the document's.
  async nextPages(count) {
    await this.program.barReady();
    const window = await this.program.windowGeometry(undefined, { timeoutMs: this.patience });
    this.xdotool('mousemove', window.x + 12, Math.round(window.y + window.height / 2), 'click', 1);
    for (let i = 0; i < count; i++) this.xdotool('key', 'n');
  }

  // How far the journal is now: `reading` looks only at the lines written after it.
  mark() {
    return this.program.journalLines().length;
  }

  // `name` in reading, and the reader reporting `page` after the journal's `since` line.
  reading(name, page, what, since, timeout = readerLoad) {
    return this.program.waitFor(() => {
      const state = this.uiState();
      const shown = this.program.journalLines().slice(since).filter((line) => /^page affichée : \d+$/.test(line)).at(-1);
      return state?.mode === 'lecture' && state.document === name && shown === `page affichée : ${page}`;
    }, what, timeout);
  }
}
