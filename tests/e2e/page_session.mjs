// Scripts run in the program's pages and the real pointer over them, for end-to-end tests: the
// program reads the scripts from a control file the test appends to, and a page answers through a
// command name the program refuses and journals, which the test reads back from the journal.
import { appendFileSync } from 'node:fs';
import { xdotool } from './harness.mjs';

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
