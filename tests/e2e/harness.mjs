// Starts a program of ours in a real X server (Xvfb), with a journal and a throw-away HOME,
// waits for journal lines or output, and takes screenshots of the whole screen.
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { after, before } from 'node:test';
import { appendFileSync, existsSync, mkdtempSync, readFileSync, readdirSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const buildDir = process.env.TARVIX_BUILD_DIR ?? path.resolve('build');
export const artifactsDir = path.join(buildDir, 'e2e-artifacts');

let nextDisplay = 90 + (process.pid % 50);

function freeDisplay() {
  for (;;) {
    const number = nextDisplay++;
    if (!existsSync(`/tmp/.X11-unix/X${number}`) && !existsSync(`/tmp/.X${number}-lock`)) return number;
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitUntil(predicate, what, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// An X server on a display nobody else took: another run on the same machine may have claimed a
// free-looking number a moment earlier, in which case our server exits and the next one is tried.
async function startServer() {
  for (;;) {
    const display = freeDisplay();
    const server = spawn('Xvfb', [`:${display}`, '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
      stdio: 'ignore',
    });
    let exited = false;
    server.on('exit', () => { exited = true; });
    // The lock file names the server that holds the display: ours, or somebody else's.
    const ours = () => {
      try {
        return Number.parseInt(readFileSync(`/tmp/.X${display}-lock`, 'utf8').trim(), 10) === server.pid;
      } catch {
        return false;
      }
    };
    await waitUntil(() => exited || (ours() && existsSync(`/tmp/.X11-unix/X${display}`) &&
                                     spawnSync('xprop', ['-display', `:${display}`, '-root'], { stdio: 'ignore' }).status === 0),
                    `the X server :${display}`);
    if (!exited) return { display, server };
  }
}

// A window manager, so that maximizing, minimizing and fullscreen behave as on a desktop; managing
// once it has announced itself on the root window. Fails with what openbox printed if it ends first.
async function startManager(display) {
  const manager = spawn('openbox', ['--sm-disable'], {
    env: { ...process.env, DISPLAY: `:${display}` },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let said = '';
  manager.stderr.on('data', (chunk) => { said += chunk; });
  manager.on('error', () => {});
  let ended = null;
  manager.on('exit', (code, signal) => { ended = signal ?? code; });
  try {
    await waitUntil(() => {
      if (ended !== null) throw new Error(`openbox ended (${ended}) before managing :${display}: ${said.trim()}`);
      return /window id #/.test(spawnSync('xprop', ['-display', `:${display}`, '-root', '_NET_SUPPORTING_WM_CHECK'],
                                          { encoding: 'utf8' }).stdout ?? '');
    }, 'the window manager');
  } catch (error) {
    manager.kill('SIGKILL');
    throw error;
  }
  return manager;
}

// Now and then openbox ends at once on a fresh server: it is started again, and the server is
// stopped when it never manages, so that a failed start never keeps the test process alive.
export async function startX() {
  const { display, server } = await startServer();
  let failure;
  for (let attempt = 1; attempt <= 3; attempt++) {
    try {
      const manager = await startManager(display);
      return {
        display: `:${display}`,
        stop: () => {
          manager.kill('SIGTERM');
          server.kill('SIGTERM');
        },
      };
    } catch (error) {
      failure = error;
      console.log(`${error.message}; starting it again`);
    }
  }
  server.kill('SIGTERM');
  throw failure;
}

// xdotool on `display`, its arguments as on its command line: what it printed. Throws when it
// fails; a search that may find nothing goes through `findWindows`.
export function xdotool(display, ...args) {
  return execFileSync('xdotool', args.map(String), { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
}

// The ids of the windows `xdotool search <criteria>` finds on `display`, in its order; [] for none.
export function findWindows(display, ...criteria) {
  const found = spawnSync('xdotool', ['search', ...criteria.map(String)],
                          { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  return found.status === 0 ? found.stdout.split('\n').filter(Boolean) : [];
}

// The title of the window that has the keyboard on `display`, or null while none has it (a window
// going or not yet given the focus): never throws.
export function activeWindowName(display) {
  const found = spawnSync('xdotool', ['getactivewindow', 'getwindowname'],
                          { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  return found.status === 0 ? found.stdout.replace(/\n$/, '') : null;
}

// The id of the window that has the keyboard on `display`, as a number, or null: never throws.
export function activeWindow(display) {
  const found = spawnSync('xdotool', ['getactivewindow'], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  return found.status === 0 ? Number(found.stdout.trim()) : null;
}

// Gives the window `id` the keyboard through the window manager, asking again until it has it
// (a window not yet managed ignores the request); fails at the bound with what had it instead.
// Unlike `xdotool windowactivate --sync`, never waits without end.
export async function activate(display, id, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const active = activeWindow(display);
    if (active === Number(id)) return;
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${timeoutMs} ms waiting for window ${id} to have the keyboard; ` +
                      `last active: ${active === null ? 'none' : `0x${active.toString(16)} "${activeWindowName(display)}"`}`);
    }
    spawnSync('xdotool', ['windowactivate', String(id)], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
    await sleep(100);
  }
}

// One look at the window `id` on `display`: its X map state, its state for the window manager
// (WM_STATE: 'Normal', 'Iconic'; null while no manager has taken it), the window it is kept over
// (WM_TRANSIENT_FOR) and where it is; null once it has gone. Never throws.
export function lookAtWindow(display, id) {
  const info = spawnSync('xwininfo', ['-display', display, '-id', id], { encoding: 'utf8' });
  if (info.status !== 0) return null;
  const props = spawnSync('xprop', ['-display', display, '-id', id, 'WM_STATE', 'WM_TRANSIENT_FOR'], { encoding: 'utf8' });
  if (props.status !== 0) return null;
  const number = (label) => Number(info.stdout.match(new RegExp(`${label}:\\s+(-?\\d+)`))?.[1] ?? NaN);
  return {
    id,
    mapState: info.stdout.match(/Map State: (\w+)/)?.[1] ?? null,
    managed: props.stdout.match(/window state: (\w+)/)?.[1] ?? null,
    transientFor: props.stdout.match(/WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)/)?.[1] ?? null,
    x: number('Absolute upper-left X'),
    y: number('Absolute upper-left Y'),
    width: number('Width'),
    height: number('Height'),
  };
}

// Shown as the user sees it: mapped, and managed by the window manager in its normal state.
export const isShown = (look) => look?.mapState === 'IsViewable' && look?.managed === 'Normal';

const sameBox = (a, b) => a.id === b.id && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

function described(look) {
  if (!look) return 'no such window';
  return `window ${look.id}, ${look.mapState}, ${look.managed ? `managed (${look.managed})` : 'not managed'}, ` +
    `${look.width}x${look.height}+${look.x}+${look.y}`;
}

// How many looks in a row, 100 ms apart, a window must be shown at the same place and size before
// it counts as settled: the window manager places, frames and sizes a new window in several steps.
const kSettledLooks = 4;

// Waits until `find()` (a window id, or null while there is none) names a window that is shown and
// has stood at the same place and size for a few looks; `accept(look)`, when given, must hold too.
// Returns the last look; at the bound, fails saying what it waited for and what it saw.
export async function waitForSettledWindow(display, find, what, { timeoutMs = 60000, accept = () => true } = {}) {
  const deadline = Date.now() + timeoutMs;
  let previous = null;
  let steady = 0;
  for (;;) {
    const id = find();
    const look = id ? lookAtWindow(display, id) : null;
    const good = isShown(look) && accept(look);
    steady = good ? (previous && sameBox(previous, look) ? steady + 1 : 1) : 0;
    previous = good ? look : null;
    if (steady >= kSettledLooks) return look;
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what} mapped, managed by the window manager and ` +
                      `at the same place and size for ${kSettledLooks} looks; last seen: ${described(look)}`);
    }
    await sleep(100);
  }
}

// One X server with its window manager for a test file: started before its first test, stopped
// after its last. `display`, `xdotool(...)` and `findWindows(...)` are for use inside the tests.
export function useX() {
  const x = {
    display: undefined,
    xdotool: (...args) => xdotool(x.display, ...args),
    findWindows: (...criteria) => findWindows(x.display, ...criteria),
    activeWindowName: () => activeWindowName(x.display),
    activate: (id, timeoutMs) => activate(x.display, id, timeoutMs),
    lookAtWindow: (id) => lookAtWindow(x.display, id),
    // The window `find()` names, once shown and settled (see `waitForSettledWindow`).
    settledWindow: (find, what, options) => waitForSettledWindow(x.display, find, what, options),
  };
  let started;
  before(async () => {
    started = await startX();
    x.display = started.display;
  });
  after(() => started?.stop());
  return x;
}

export class Program {
  // `home`: an earlier program's home, to start again with what it kept.
  // `control`: the e2e host reads scripts from a file the test appends to (see `run`).
  constructor(executable, { display, env = {}, args = [], cwd, home, control = false }) {
    this.home = home ?? mkdtempSync(path.join(tmpdir(), 'tarvix-e2e-'));
    if (control) {
      this.control = path.join(mkdtempSync(path.join(tmpdir(), 'tarvix-control-')), 'control');
      writeFileSync(this.control, '');
      env = { ...env, TARVIX_E2E_CONTROL: this.control };
    }
    this.journal = path.join(this.home, 'journal.txt');
    this.display = display;
    this.output = '';
    this.environment = {
        PATH: process.env.PATH,
        // A French desktop, the program's default language: GTK takes the C library's locale
        // from it, decimal comma included.
        LANG: process.env.LANG || 'fr_FR.UTF-8',
        DISPLAY: display,
        HOME: this.home,
        XDG_CONFIG_HOME: path.join(this.home, '.config'),
        XDG_DATA_HOME: path.join(this.home, '.local/share'),
        XDG_RUNTIME_DIR: this.home,
        TARVIX_JOURNAL: this.journal,
        ...env,
    };
    this.child = spawn(executable, args, { env: this.environment, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
    this.child.stdout.on('data', (chunk) => { this.output += chunk; });
    this.child.stderr.on('data', (chunk) => { this.output += chunk; });
  }

  // The journal's whole lines: a line still being written is not one yet.
  journalLines() {
    if (!existsSync(this.journal)) return [];
    const lines = readFileSync(this.journal, 'utf8').split('\n');
    lines.pop();  // after the last line feed: empty, or a line not yet ended
    return lines.filter(Boolean);
  }

  // Asks `predicate` (which may be async) every 100 ms until it gives something, and gives that.
  // `what` names what is waited for; a function gives it at the bound, with what was seen by then.
  // A look that fails (a window gone meanwhile, a tool that found nothing) is a miss like any
  // other: only at the bound does the wait fail, with what it waited for, the last failure, and
  // the journal and output as they stood.
  async waitFor(predicate, what, timeoutMs = 60000) {
    const deadline = Date.now() + timeoutMs;
    let failure = null;
    for (;;) {
      try {
        const found = await predicate();
        if (found) return found;
        failure = null;
      } catch (error) {
        failure = error;
      }
      if (Date.now() >= deadline) break;
      await sleep(100);
    }
    const last = failure ? `\nlast look failed: ${failure.stack ?? failure}` : '';
    const waited = typeof what === 'function' ? what() : what;
    throw new Error(`timed out after ${timeoutMs} ms waiting for ${waited}${last}\n` +
                    `journal:\n${this.journalLines().join('\n')}\noutput:\n${this.output}`);
  }

  // What `look()` gives once it has given the same (as JSON) for `looks` looks in a row, 100 ms
  // apart: a place a page reports while it still lays out is not where it ends up.
  async waitForSteady(look, what, { looks = 4, timeoutMs } = {}) {
    let text = null;
    let same = 0;
    return this.waitFor(() => {
      const now = look();
      const nowText = now === null || now === undefined ? null : JSON.stringify(now);
      same = nowText === null ? 0 : nowText === text ? same + 1 : 1;
      text = nowText;
      return same >= looks ? { value: now } : null;
    }, () => `${what}, the same for ${looks} looks; last seen: ${text}`, timeoutMs).then((found) => found.value);
  }

  waitForJournal(pattern, timeoutMs) {
    return this.waitFor(() => this.journalLines().find((line) => pattern.test(line)), `journal ${pattern}`, timeoutMs);
  }

  waitForOutput(pattern, timeoutMs) {
    return this.waitFor(() => this.output.match(pattern), `output ${pattern}`, timeoutMs);
  }

  // Runs `script` in the web view `view` of the main window once the test has seen the state it
  // needs, and waits until the program has handed it to the page.
  // A script sent before the bar's page is there runs in none. The page says it is there by
  // reporting its bars' heights.
  async barReady() {
    if (!this.barSeen) await this.waitForJournal(/^barres mesurées : /, 120000);
    this.barSeen = true;
  }

  async run(view, script) {
    if (view === 'chrome') await this.barReady();
    const count = () => (this.output.match(new RegExp(`^E2E-CONTROL ${view}$`, 'gm')) ?? []).length;
    const before = count();
    // One line a script: the host reads the file line by line.
    appendFileSync(this.control, `${view} ${script.replace(/\s*\n\s*/g, ' ')}\n`);
    await this.waitFor(() => count() > before, `the script for ${view} to run`);
  }

  // The main window: titled "Tarvix" or "<document> – Tarvix", managed by the window manager and
  // kept over no other window; null while there is none. GTK's hidden leader window is also titled
  // "Tarvix" on a UTF-8 desktop but is never managed; the program's notices are titled "Tarvix"
  // too, but are kept over the main window.
  mainWindowId() {
    for (const id of findWindows(this.display, '--name', 'Tarvix$')) {
      const props = spawnSync('xprop', ['-display', this.display, '-id', id, '_NET_WM_NAME', 'WM_STATE', 'WM_TRANSIENT_FOR'],
                              { encoding: 'utf8' });
      if (props.status !== 0) continue;  // gone meanwhile
      const title = props.stdout.match(/^_NET_WM_NAME\(UTF8_STRING\) = "(.*)"$/m)?.[1];
      if (/^WM_STATE\(WM_STATE\):/m.test(props.stdout) && /^(.+ – )?Tarvix$/.test(title ?? '') &&
          !/^WM_TRANSIENT_FOR\(WINDOW\): window id #/m.test(props.stdout)) return id;
    }
    return null;
  }

  // The window titled exactly `name` (by default the main window); null while there is none.
  windowId(name) {
    if (name === undefined) return this.mainWindowId();
    const info = spawnSync('xwininfo', ['-display', this.display, '-name', name], { encoding: 'utf8' });
    return info.status === 0 ? info.stdout.match(/Window id: (0x[0-9a-f]+)/)?.[1] ?? null : null;
  }

  // One look at the window titled `name` (by default the main window): see `lookAtWindow`; null
  // while there is none. For a test's own predicates: it neither waits nor throws.
  lookAtWindow(name) {
    const id = this.windowId(name);
    return id === null ? null : lookAtWindow(this.display, id);
  }

  // The X map state of the window titled `name` (by default the main window): 'IsViewable',
  // 'IsUnMapped', 'IsUnviewable', or null while there is no such window.
  mapState(name) {
    return this.lookAtWindow(name)?.mapState ?? null;
  }

  // Shown on the screen and laid out: mapped, managed, settled, and its bars measured at `size` ('1100x800').
  async waitForShown(size = '1100x800', name = undefined) {
    await this.windowGeometry(name);
    return this.waitForJournal(new RegExp(`^barres mesurées : .* ; fenêtre ${size},`));
  }

  // How many colours the screenshot `file` has in `geometry` ('WxH+X+Y').
  colourCount(file, geometry) {
    return Number(execFileSync('convert', [file, '-crop', geometry, '+repage', '-format', '%k', 'info:'], { encoding: 'utf8' }));
  }

  // Where the window titled `name` (by default the main window) is on the screen, {id, x, y, width,
  // height}, once it is mapped, managed by the window manager and has stood at the same place and
  // size for a few looks. `accept(look)`: what else the window must show (a size) before it counts.
  windowGeometry(name, { timeoutMs = 60000, accept } = {}) {
    const what = name === undefined ? `the main window of ${this.display}` : `the window "${name}" on ${this.display}`;
    return waitForSettledWindow(this.display, () => this.windowId(name), what, { timeoutMs, accept });
  }

  // The id of the main window, once it is shown and settled.
  async mainWindow(timeoutMs) {
    return (await this.windowGeometry(undefined, { timeoutMs })).id;
  }

  // Gives the window `id` the keyboard (see `activate`).
  activate(id, timeoutMs) {
    return activate(this.display, id, timeoutMs);
  }

  // Waits until the window titled `title` has the keyboard: keys typed before then go elsewhere.
  waitForActive(title, timeoutMs = 60000) {
    let seen = null;
    return this.waitFor(() => (seen = activeWindowName(this.display)) === title,
                        () => `"${title}" to have the keyboard; last active: ${JSON.stringify(seen)}`, timeoutMs);
  }

  screenshot(name) {
    mkdirSync(artifactsDir, { recursive: true });
    const file = path.join(artifactsDir, `${name}.png`);
    execFileSync('import', ['-display', this.display, '-window', 'root', file]);
    return file;
  }

  // Screenshots until `drawn(file)` holds: what a page shows arrives some time after its load.
  async screenshotWhen(name, drawn, what = `${name} drawn`, timeoutMs = 60000) {
    let file;
    await this.waitFor(() => drawn(file = this.screenshot(name)), what, timeoutMs);
    return file;
  }

  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM');
    return this.exited;
  }
}

// The program and every process it started, their children included.
export function processTree(root) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {}  // ended meanwhile
  }
  const tree = [root];
  for (let i = 0; i < tree.length; ++i) {
    for (const [pid, parent] of parents) if (parent === tree[i]) tree.push(pid);
  }
  return tree;
}

// Proportional set size of the whole tree, in MiB.
export function treePssMiB(root) {
  let kib = 0;
  for (const pid of processTree(root)) {
    try {
      kib += Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m)?.[1] ?? 0);
    } catch {}
  }
  return kib / 1024;
}
