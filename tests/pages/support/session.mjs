// One static server and one chromium for a test file, and the helpers the bar and home page
// tests share: open a page, wait until it listens, push a state, read what it shows.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before } from "node:test";
import { launch_browser, new_context, open_page, open_page_in } from "./browser.mjs";
import { emit } from "./fake-backend.mjs";
import { kRepoRoot, pages_dir, start_server } from "./server.mjs";

export const kSourceMount = "/__sources__/";

export function catalogue(code) {
  return JSON.parse(fs.readFileSync(path.join(kRepoRoot, "dist", "locales", `${code}.json`), "utf8"));
}

// The program's language table, in its order, with each language's own name.
export const kLanguages = [
  ["en", "English"], ["zh", "中文（简体）"], ["hi", "हिन्दी"], ["es", "Español"], ["ar", "العربية"],
  ["fr", "Français"], ["bn", "বাংলা"], ["pt", "Português (Brasil)"], ["ru", "Русский"],
  ["id", "Bahasa Indonesia"], ["ur", "اردو"], ["de", "Deutsch"], ["ja", "日本語"], ["mr", "मराठी"],
  ["vi", "Tiếng Việt"],
].map(([code, nom]) => ({ code, nom }));

// The language object the program injects, built from a catalogue as the program does.
export function language_object(code) {
  return {
    code,
    dir: code === "ar" || code === "ur" ? "rtl" : "ltr",
    langues: kLanguages,
    pdfjs: code,
    textes: catalogue(code).interface,
  };
}

// shared_contexts: each test's page opens in one context per set of context options, kept for
// the whole file, and leaves it with its storage emptied so that the next test starts as in a
// fresh context. A fresh context costs seconds on a loaded machine; a page in a warm one, little.
export function use_session({ shared_contexts = false } = {}) {
  const session = { server: null, browser: null };
  const contexts = new Map();
  before(async () => {
    const root = pages_dir();
    assert.ok(fs.existsSync(path.join(root, "nocturne.html")),
              `no built pages in ${root}: run the pages build first or set TARVIX_PAGES_DIR`);
    session.server = await start_server({
      "/": root,
      [kSourceMount]: path.join(kRepoRoot, "dist", "src"),
    });
    session.browser = await launch_browser();
  });
  after(async () => {
    for (const context of contexts.values()) await context.close().catch(() => {});
    await session.browser?.close();
    await session.server?.close();
  });
  async function open(pathname, options = {}) {
    if (!shared_contexts) return open_page(session.browser, session.server.origin, pathname, options);
    const key = JSON.stringify(options.context_options ?? {});
    if (!contexts.has(key)) contexts.set(key, await new_context(session.browser, options.context_options));
    const context = contexts.get(key);
    const opened = await open_page_in(context, session.server.origin, pathname, options);
    const close = async () => {
      try {
        await opened.page.evaluate(() => { localStorage.clear(); sessionStorage.clear(); });
        await opened.page.close();
      } catch {
        // A page that cannot be emptied takes its context with it.
        contexts.delete(key);
        await context.close().catch(() => {});
      }
    };
    return { ...opened, close };
  }
  session.with_page = async (pathname, options, body) => {
    const opened = await open(pathname, options);
    try {
      await body(opened);
      assert.deepEqual(await opened.problems(), []);
    } finally {
      await opened.close();
    }
  };
  return session;
}

// The bar is ready for pushed states once it listens and has rendered its first reply.
export async function bar_ready(page) {
  await page.waitForFunction(() => window.__tarvixFake.listener_count("tarvix://ui-state") === 1 &&
                                   window.__tarvixFake.calls.some((call) => call.command === "ui_state"));
  // The reply to ui_state is rendered in a later task than the call.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

export const kHome = Object.freeze({
  mode: "accueil", document: null, revision: 0, zones: 0, signature: false, page: null, bookmark: null,
  tabs: [], unsaved: false, key: null,
});

export function state(fields) {
  return { ...kHome, ...fields };
}

export function push_state(page, fields) {
  return emit(page, "tarvix://ui-state", state(fields));
}
