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

  async clickElement(view, selector) {
    const box = await this.until(view, `(() => { const e = document.querySelector(${JSON.stringify(selector)});
      if (!e || e.disabled) return null; const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()`,
    (value) => Array.isArray(value) && value[2] > 0, `${selector} shown`);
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
