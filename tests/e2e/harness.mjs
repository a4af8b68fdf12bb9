// Starts a program of ours in a real X server (Xvfb), with a journal and a throw-away HOME,
// waits for journal lines or output, and takes screenshots of the whole screen.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, mkdirSync } from 'node:fs';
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

export async function startX() {
  const display = freeDisplay();
  const server = spawn('Xvfb', [`:${display}`, '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
    stdio: 'ignore',
  });
  for (let i = 0; i < 100 && !existsSync(`/tmp/.X11-unix/X${display}`); i++) await sleep(50);
  // A window manager, so that maximizing, minimizing and fullscreen behave as on a desktop.
  const manager = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: `:${display}` }, stdio: 'ignore' });
  manager.on('error', () => {});
  await sleep(300);
  return {
    display: `:${display}`,
    stop: () => {
      manager.kill('SIGTERM');
      server.kill('SIGTERM');
    },
  };
}

export class Program {
  // `home`: an earlier program's home, to start again with what it kept.
  constructor(executable, { display, env = {}, args = [], cwd, home }) {
    this.home = home ?? mkdtempSync(path.join(tmpdir(), 'tarvix-e2e-'));
    this.journal = path.join(this.home, 'journal.txt');
    this.display = display;
    this.output = '';
    this.environment = {
        PATH: process.env.PATH,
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

  // Where the window titled `name` is on the screen: {x, y, width, height}.
  windowGeometry(name = 'Tarvix') {
    const info = execFileSync('xwininfo', ['-display', this.display, '-name', name], { encoding: 'utf8' });
    const number = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
    return { x: number('Absolute upper-left X'), y: number('Absolute upper-left Y'), width: number('Width'), height: number('Height') };
  }

  screenshot(name) {
    mkdirSync(artifactsDir, { recursive: true });
    const file = path.join(artifactsDir, `${name}.png`);
    execFileSync('import', ['-display', this.display, '-window', 'root', file]);
    return file;
  }

  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM');
    return this.exited;
  }
}
