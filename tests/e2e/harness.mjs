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

async function waitUntil(predicate, what, timeoutMs = 30000) {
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

// One X server with its window manager for a test file: started before its first test, stopped
// after its last. `display`, `xdotool(...)` and `findWindows(...)` are for use inside the tests.
export function useX() {
  const x = {
    display: undefined,
    xdotool: (...args) => xdotool(x.display, ...args),
    findWindows: (...criteria) => findWindows(x.display, ...criteria),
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

  journalLines() {
    return existsSync(this.journal) ? readFileSync(this.journal, 'utf8').split('\n').filter(Boolean) : [];
  }

  async waitFor(predicate, what, timeoutMs = 30000) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      const found = predicate();
      if (found) return found;
      await sleep(100);
    }
    throw new Error(`timed out waiting for ${what}\njournal:\n${this.journalLines().join('\n')}\noutput:\n${this.output}`);
  }

  waitForJournal(pattern, timeoutMs) {
    return this.waitFor(() => this.journalLines().find((line) => pattern.test(line)), `journal ${pattern}`, timeoutMs);
  }

  waitForOutput(pattern, timeoutMs) {
    return this.waitFor(() => this.output.match(pattern), `output ${pattern}`, timeoutMs);
  }

  // Runs `script` in the web view `view` of the main window once the test has seen the state it
  // needs, and waits until the program has handed it to the page.
  // With a document given at start-up, the bar's page is asked for once the document has loaded:
  // a script sent before the page is there runs in none. The page says it is there by reporting
  // its bars' heights.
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

  // The main window: titled "Tarvix" or "<document> – Tarvix" and managed by the window manager.
  // GTK's hidden leader window is also titled "Tarvix" on a UTF-8 desktop but is never managed.
  mainWindowId() {
    for (const id of findWindows(this.display, '--name', 'Tarvix$')) {
      const props = spawnSync('xprop', ['-display', this.display, '-id', id, '_NET_WM_NAME', 'WM_STATE'], { encoding: 'utf8' });
      if (props.status !== 0) continue;  // gone meanwhile
      const title = props.stdout.match(/^_NET_WM_NAME\(UTF8_STRING\) = "(.*)"$/m)?.[1];
      if (/^WM_STATE\(WM_STATE\):/m.test(props.stdout) && /^(.+ – )?Tarvix$/.test(title ?? '')) return id;
    }
    return null;
  }

  // xwininfo's report on the window titled `name`, or on the main window; null while there is none.
  windowInfo(name) {
    const target = name === undefined ? this.mainWindowId() : null;
    if (name === undefined && target === null) return null;
    const info = spawnSync('xwininfo', ['-display', this.display, ...(target ? ['-id', target] : ['-name', name])], { encoding: 'utf8' });
    return info.status === 0 ? info.stdout : null;
  }

  // The X map state of the window titled `name` (by default the main window): 'IsViewable',
  // 'IsUnMapped', 'IsUnviewable', or null while there is no such window.
  mapState(name) {
    return this.windowInfo(name)?.match(/Map State: (\w+)/)?.[1] ?? null;
  }

  // Shown on the screen and laid out: mapped, and its bars measured at `size` ('1100x800').
  async waitForShown(size = '1100x800', name = undefined) {
    await this.waitFor(() => this.mapState(name) === 'IsViewable', `the window ${name} shown`);
    return this.waitForJournal(new RegExp(`^barres mesurées : .* ; fenêtre ${size},`));
  }

  // How many colours the screenshot `file` has in `geometry` ('WxH+X+Y').
  colourCount(file, geometry) {
    return Number(execFileSync('convert', [file, '-crop', geometry, '+repage', '-format', '%k', 'info:'], { encoding: 'utf8' }));
  }

  // Where the window titled `name` (by default the main window) is on the screen: {x, y, width, height}.
  windowGeometry(name) {
    const info = this.windowInfo(name);
    if (info === null) throw new Error(`no window ${name ?? 'Tarvix'} on ${this.display}`);
    const number = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
    return { x: number('Absolute upper-left X'), y: number('Absolute upper-left Y'), width: number('Width'), height: number('Height') };
  }

  screenshot(name) {
    mkdirSync(artifactsDir, { recursive: true });
    const file = path.join(artifactsDir, `${name}.png`);
    execFileSync('import', ['-display', this.display, '-window', 'root', file]);
    return file;
  }

  // Screenshots until `drawn(file)` holds: what a page shows arrives some time after its load.
  async screenshotWhen(name, drawn, what = `${name} drawn`, timeoutMs = 30000) {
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
