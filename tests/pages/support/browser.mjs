// Drives the system's chromium for the page tests and collects everything a page reports as
// going wrong: console errors, uncaught errors, policy violations, failed requests.
import { chromium } from "playwright-core";
import { add_fake_backend } from "./fake-backend.mjs";

export const kChromium = process.env.TARVIX_CHROMIUM ?? "/usr/bin/chromium";

// playwright gives every launch a fresh temporary profile of its own.
export function launch_browser() {
  return chromium.launch({
    executablePath: kChromium,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// Opens path on origin with the fake back end installed; problems collects what went wrong.
export async function open_page(browser, origin, path, { setup = {}, context_options = {} } = {}) {
  const context = await new_context(browser, context_options);
  const opened = await open_page_in(context, origin, path, { setup });
  return { ...opened, close: () => context.close() };
}

export function new_context(browser, context_options = {}) {
  return browser.newContext({ viewport: { width: 1100, height: 800 }, ...context_options });
}

// Opens path in a context that outlives the page: a page of an already warm context starts in a
// fraction of the time a fresh context needs. close() closes the page only.
export async function open_page_in(context, origin, path, { setup = {} } = {}) {
  const page = await context.newPage();
  const problems = [];
  page.on("console", (message) => {
    // chromium asks for /favicon.ico of pages that name no icon on its own; the program's web
    // view never does, so that request says nothing about the page.
    if (message.location().url.endsWith("/favicon.ico")) return;
    if (message.type() === "error") problems.push(`console: ${message.text()} (${message.location().url})`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("requestfailed", (request) => {
    // A reload or a closing page cancels what is still loading (the icon, often): no fault of the page.
    if (/ERR_ABORTED/.test(request.failure()?.errorText ?? "")) return;
    problems.push(`request failed: ${request.url()} (${request.failure()?.errorText})`);
  });
  page.on("response", (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  page.on("dialog", (dialog) => {
    problems.push(`dialog: ${dialog.message()}`);
    dialog.dismiss().catch(() => {});
  });
  await add_fake_backend(page, setup);
  await page.goto(origin + path, { waitUntil: "load" });
  const all_problems = async () => {
    const violations = await page.evaluate(() => window.__tarvixFake?.violations ?? []);
    return [...problems, ...violations.map((v) => `policy violation: ${v}`)];
  };
  return { page, context, problems: all_problems, close: () => page.close() };
}

// The box of the element `locator` points at, in the CSS pixels page.mouse takes, once it is laid
// out and has kept the same box for `frames` animation frames in a row: a pointer aimed at a box
// measured while the page still lays out, scrolls or animates lands elsewhere, and a box measured
// then says nothing of the page. Waits for the element to be there; fails at `timeout` saying what
// it waited for and the last box it saw.
export async function still_box(locator, { frames = 5, timeout = 30000 } = {}) {
  const deadline = Date.now() + timeout;
  let seen = "nothing";
  while (Date.now() < deadline) {
    const answer = await locator.evaluate(async (element, wanted) => {
      const measure = () => { const r = element.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; };
      const first = measure();
      if (!(first[2] > 0 && first[3] > 0)) return { not_laid_out: first };
      for (let i = 0; i < wanted; i += 1) {
        await new Promise((done) => requestAnimationFrame(done));
        const now = measure();
        if (now.some((value, k) => value !== first[k])) return { moving: [first, now] };
      }
      return { still: first };
    }, frames, { timeout: Math.max(1, deadline - Date.now()) }).catch((error) => ({ error: error.message.split("\n")[0] }));
    if (answer.still) {
      const [x, y, width, height] = answer.still;
      return { x, y, width, height };
    }
    seen = JSON.stringify(answer);
    // A look that failed at once (the element not yet the only match, say) is asked again shortly.
    if (answer.error) await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`timed out after ${timeout} ms waiting for ${locator} laid out and still for ${frames} frames; last seen: ${seen}`);
}
