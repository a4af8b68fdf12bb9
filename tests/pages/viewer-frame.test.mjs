// The scripts that drive WebKit's built-in PDF viewer, in chromium against a stand-in viewer: a
// host page (the main frame) on one origin holds the stand-in in a frame of another, as WebKit
// holds its viewer in a cross-origin frame. The scripts are the program's own files with only
// their scheme and origin constants pointed at the test server.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launch_browser } from "./support/browser.mjs";
import { kRepoRoot } from "./support/server.mjs";

const kScripts = path.join(kRepoRoot, "dist", "public", "lecteur");
const kStandIn = fs.readFileSync(path.join(kRepoRoot, "tests", "pages", "support", "stand-in-viewer.html"));

let browser;
let servers = [];
let host_origin;
let viewer_origin;

function listen(handler) {
  return new Promise((resolve) => {
    const server = http.createServer(handler);
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

// The host page frames the stand-in; ?frame= is the stand-in's query, ?bare=1 a page without one.
function serve(request, response) {
  const url = new URL(request.url, "http://127.0.0.1");
  const send = (type, body) => {
    response.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" });
    response.end(body);
  };
  if (url.pathname === "/viewer.html") return send("text/html; charset=utf-8", kStandIn);
  if (url.pathname === "/host.html") {
    const frame = url.searchParams.has("bare") ? ""
      : `<iframe src="${viewer_origin}/viewer.html${url.searchParams.get("frame") ?? ""}" width="600" height="400"></iframe>`;
    return send("text/html; charset=utf-8", `<!doctype html><html><head><meta charset="utf-8"><title>host</title>
<script>window.readyMessages = 0;
window.addEventListener("message", (e) => { if (e.data && e.data.tarvixViewerReady === true) window.readyMessages++; });</script>
</head><body>${frame}</body></html>`);
  }
  response.writeHead(404);
  response.end();
}

// The program's file, with its scheme and origin constants pointed at the test server.
function script(name) {
  let source = fs.readFileSync(path.join(kScripts, name), "utf8");
  const swaps = [
    ["'webkit-pdfjs-viewer://pdfjs'", `'${viewer_origin}'`],
    ["'webkit-pdfjs-viewer:'", "'http:'"],
    ["'file:'", "'http:'"],
  ];
  for (const [from, to] of swaps) source = source.replaceAll(from, to);
  assert.ok(!source.includes("webkit-pdfjs-viewer") && !source.includes("'file:'"), `${name}: a constant left`);
  return source;
}

// Our message handler as the relay sees it: every message, in order, kept in the frame.
const kFakeHandler = `window.webkit = { messageHandlers: { tarvixViewer: {
  postMessage(text) { (window.__posted ||= []).push(JSON.parse(text)); } } } };`;

before(async () => {
  browser = await launch_browser();
  servers = [await listen(serve), await listen(serve)];
  host_origin = `http://127.0.0.1:${servers[0].address().port}`;
  // Another host name, so that the frame is cross-origin (and cross-site) as in the web view.
  viewer_origin = `http://localhost:${servers[1].address().port}`;
});

after(async () => {
  await browser?.close();
  for (const server of servers) server.close();
});

// Opens the host page with the scripts in every frame from document start, as the program installs
// them. fragment: the host page's URL fragment.
async function open({ frame = "", fragment = "", bare = false } = {}) {
  const context = await browser.newContext();
  await context.addInitScript({ content: kFakeHandler });
  await context.addInitScript({ content: script("cadre.js") });
  await context.addInitScript({ content: script("relais.js") });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  const query = bare ? "?bare=1" : `?frame=${encodeURIComponent(frame)}`;
  await page.goto(`${host_origin}/host.html${query}${fragment}`, { waitUntil: "load" });
  const viewer = bare ? null : page.frames().find((f) => f.url().startsWith(viewer_origin));
  if (!bare) {
    assert.ok(viewer, "the stand-in frame is there");
    await viewer.waitForFunction(() => window.standIn !== undefined);
  }
  let next_id = 1;
  const session = {
    page,
    viewer,
    errors,
    // Evaluates the program's request function in the main frame, as the program does.
    post: (request) => page.evaluate(`${script("demande.js")}(${JSON.stringify(request)})`),
    // Posts a request and waits for the relay's message that answers it.
    async call(request) {
      const id = request.id ?? next_id++;
      assert.equal(await session.post({ ...request, id }), true);
      const handle = await viewer.waitForFunction(
        (id) => (window.__posted ?? []).find((m) => m.answer && JSON.parse(m.answer).id === id), id);
      const envelope = await handle.jsonValue();
      return { envelope, answer: JSON.parse(envelope.answer) };
    },
    posted: () => viewer.evaluate(() => window.__posted ?? []),
    calls: () => viewer.evaluate(() => window.standIn.calls),
    async attach() { return (await session.call({ kind: "attach" })).answer.token; },
    async ready(pages = 5) {
      await viewer.evaluate((count) => { window.standIn.initialize(); return Promise.resolve().then(() => window.standIn.layOut(count)); }, pages);
      await page.waitForFunction(() => window.readyMessages > 0);
    },
    close: () => context.close(),
  };
  return session;
}

describe("viewer frame script", () => {
  test("answers come through the relay, tagged with the viewer frame's scheme", async () => {
    const s = await open();
    try {
      const { envelope, answer } = await s.call({ kind: "attach" });
      assert.equal(envelope.scheme, "http:");
      assert.equal(typeof answer.token, "string");
      assert.ok(answer.token.length >= 16, answer.token);
      // The same frame gives the same session to a second attach.
      assert.equal(await s.attach(), answer.token);
      assert.deepEqual(s.errors, []);
    } finally {
      await s.close();
    }
  });

  test("before the pages are laid out nothing moves and the position is empty", async () => {
    const s = await open();
    try {
      const session = await s.attach();
      const cases = [
        { name: "position", request: { kind: "position" }, expected: { value: JSON.stringify({ page: "", pages: 0, zoom: null }) } },
        { name: "page", request: { kind: "page", page: 2 }, expected: { done: false } },
        { name: "zoom", request: { kind: "zoom", zoom: 2 }, expected: { done: false } },
        { name: "find", request: { kind: "find" }, expected: { done: false } },
      ];
      for (const c of cases) {
        const { answer } = await s.call({ ...c.request, session });
        assert.deepEqual(answer, { id: answer.id, ...c.expected }, c.name);
      }
      assert.deepEqual(await s.calls(), []);
    } finally {
      await s.close();
    }
  });

  test("once ready, the fragment is applied zoom first, then page", async () => {
    const s = await open({ fragment: "#page=3&zoom=150" });
    try {
      await s.ready(7);
      await s.viewer.waitForFunction(() => window.standIn.calls.length >= 2);
      assert.deepEqual(await s.calls(), [["zoom", "1.5"], ["page", 3]]);
      const session = await s.attach();
      const { answer } = await s.call({ kind: "position", session });
      assert.deepEqual(JSON.parse(answer.value), { page: "3", pages: 7, zoom: 1.5 });
    } finally {
      await s.close();
    }
  });

  test("fragments that say nothing usable move nothing", async () => {
    const cases = [
      { name: "no fragment", fragment: "", expected: [] },
      { name: "page only", fragment: "#page=4", expected: [["page", 4]] },
      { name: "zoom only", fragment: "#zoom=50", expected: [["zoom", "0.5"]] },
      { name: "page zero and negative zoom", fragment: "#page=0&zoom=-20", expected: [] },
      { name: "words", fragment: "#page=two&zoom=big", expected: [] },
      { name: "fractional page", fragment: "#page=2.5&zoom=80", expected: [["zoom", "0.8"]] },
      { name: "too long to be ours", fragment: `#page=2&zoom=120&x=${"a".repeat(300)}`, expected: [] },
    ];
    for (const c of cases) {
      const s = await open({ fragment: c.fragment });
      try {
        await s.ready();
        // The restore went out before this request, from the same frame: once answered, it is done.
        const session = await s.attach();
        await s.call({ kind: "position", session });
        assert.deepEqual(await s.calls(), c.expected, c.name);
      } finally {
        await s.close();
      }
    }
  });

  test("requests once ready, and the ones refused", async () => {
    const s = await open();
    try {
      await s.ready(5);
      const session = await s.attach();
      const cases = [
        { name: "page", request: { kind: "page", page: 2, session }, expected: { done: true }, call: ["page", 2] },
        { name: "page as text", request: { kind: "page", page: "2", session }, expected: { done: false } },
        { name: "fractional page", request: { kind: "page", page: 1.5, session }, expected: { done: false } },
        { name: "zoom", request: { kind: "zoom", zoom: 1.25, session }, expected: { done: true }, call: ["zoom", "1.25"] },
        { name: "zero zoom", request: { kind: "zoom", zoom: 0, session }, expected: { done: false } },
        { name: "negative zoom", request: { kind: "zoom", zoom: -1, session }, expected: { done: false } },
        { name: "zoom as text", request: { kind: "zoom", zoom: "2", session }, expected: { done: false } },
        { name: "find", request: { kind: "find", session }, expected: { done: true }, call: ["find"] },
        { name: "old session", request: { kind: "page", page: 4, session: "an-older-frame" }, expected: { error: "stale" } },
        { name: "no session", request: { kind: "position" }, expected: { error: "stale" } },
      ];
      for (const c of cases) {
        const before = (await s.calls()).length;
        const { answer } = await s.call(c.request);
        assert.deepEqual(answer, { id: answer.id, ...c.expected }, c.name);
        assert.deepEqual((await s.calls()).slice(before), c.call ? [c.call] : [], c.name);
      }
      const { answer } = await s.call({ kind: "position", session });
      assert.deepEqual(JSON.parse(answer.value), { page: "2", pages: 5, zoom: 1.25 });
    } finally {
      await s.close();
    }
  });

  test("while the page box is being typed in, the position names no page", async () => {
    const s = await open();
    try {
      await s.ready(5);
      const session = await s.attach();
      await s.viewer.focus("#pageNumber");
      const { answer } = await s.call({ kind: "position", session });
      assert.deepEqual(JSON.parse(answer.value), { page: "", pages: 5, zoom: 1 });
    } finally {
      await s.close();
    }
  });

  test("messages without an id, of unknown kinds or from elsewhere get no answer", async () => {
    const s = await open();
    try {
      await s.ready();
      const session = await s.attach();
      const ignored = [
        { kind: "position", session, id: "7" },
        { kind: "position", session, id: 1.5 },
        { kind: "eval", session, id: 900 },
        { kind: "toString", session, id: 901 },
        { kind: "__proto__", session, id: 902 },
      ];
      for (const request of ignored) assert.equal(await s.post(request), true);
      // The same request from the viewer frame itself, not from the main frame.
      await s.viewer.evaluate((session) => window.postMessage({ tarvixViewer: { kind: "page", page: 3, id: 903, session } }, "*"), session);
      // Messages from one sender arrive in order: once this is answered, the others were seen.
      await s.call({ kind: "position", session, id: 950 });
      const ids = (await s.posted()).filter((m) => m.answer).map((m) => JSON.parse(m.answer).id);
      assert.ok(ids.includes(950));
      for (const id of ["7", 1.5, 900, 901, 902, 903]) assert.ok(!ids.includes(id), `answered ${id}`);
      assert.deepEqual(await s.calls(), []);
    } finally {
      await s.close();
    }
  });

  test("printing from the viewer goes to the program, whichever way it is asked", async () => {
    const s = await open();
    try {
      await s.ready();
      const prints = async () => (await s.posted()).filter((m) => m.print === true && m.scheme === "http:").length;
      await s.viewer.click("body");
      await s.page.keyboard.press("Control+p");
      await s.viewer.waitForFunction(() => (window.__posted ?? []).some((m) => m.print));
      assert.equal(await prints(), 1);
      // The viewer's own print service replaces window.print when it loads: ours stays.
      await s.viewer.evaluate(() => { window.print = () => { window.standIn.calls.push(["engine print"]); }; window.print(); });
      await s.viewer.waitForFunction(() => window.__posted.filter((m) => m.print).length === 2);
      assert.deepEqual(await s.calls(), []);
    } finally {
      await s.close();
    }
  });

  // Reading keeps nothing the viewer would let the user add: no editor, fields drawn as the file
  // has them, and a save that does nothing whichever way it is asked.
  test("the viewer starts without its editor and form fields, and its save does nothing", async () => {
    const s = await open();
    try {
      assert.deepEqual(await s.viewer.evaluate(() => window.standIn.options),
                       { disablePreferences: true, annotationEditorMode: -1, annotationMode: 1 });
      await s.ready();
      await s.viewer.click("body");
      await s.page.keyboard.press("Control+s");
      await s.page.keyboard.press("Control+S");
      await s.page.keyboard.press("x");
      await s.viewer.waitForFunction(() => window.standIn.keys.includes("x"));
      const keys = await s.viewer.evaluate(() => window.standIn.keys);
      assert.deepEqual(keys.filter((key) => key.toLowerCase() === "control+s"), [], `keys the viewer heard: ${keys}`);
      // Its buttons and anything else that asks reach a save that does nothing.
      await s.viewer.evaluate(() => { window.PDFViewerApplication.downloadOrSave(); window.PDFViewerApplication.download();
        window.PDFViewerApplication.save(); });
      assert.deepEqual(await s.calls(), []);
      assert.deepEqual(s.errors, []);
    } finally {
      await s.close();
    }
  });
});

describe("a viewer with pieces missing", () => {
  test("no find bar: find is refused, the rest works", async () => {
    const s = await open({ frame: "?missing=findBar" });
    try {
      await s.ready();
      const session = await s.attach();
      assert.deepEqual((await s.call({ kind: "find", session })).answer.done, false);
      assert.deepEqual((await s.call({ kind: "page", page: 2, session })).answer.done, true);
    } finally {
      await s.close();
    }
  });

  test("no page view: zoom fails as an exception, the position has no zoom", async () => {
    const s = await open({ frame: "?missing=pdfViewer", fragment: "#zoom=200&page=2" });
    try {
      await s.ready(3);
      const session = await s.attach();
      const { answer } = await s.call({ kind: "zoom", zoom: 2, session });
      assert.equal(answer.error, "exception");
      const position = JSON.parse((await s.call({ kind: "position", session })).answer.value);
      // The fragment's zoom failed before its page was set: the viewer stays where it was.
      assert.deepEqual(position, { page: "1", pages: 3, zoom: null });
    } finally {
      await s.close();
    }
  });

  test("no viewer application: the session still attaches and nothing is ready", async () => {
    const s = await open({ frame: "?missing=app" });
    try {
      const session = await s.attach();
      const position = JSON.parse((await s.call({ kind: "position", session })).answer.value);
      assert.deepEqual(position, { page: "", pages: 0, zoom: null });
      assert.equal((await s.call({ kind: "find", session })).answer.done, false);
      assert.deepEqual(s.errors, []);
    } finally {
      await s.close();
    }
  });

  test("no viewer frame in the main frame: the request is not delivered", async () => {
    const s = await open({ bare: true });
    try {
      assert.equal(await s.post({ kind: "attach", id: 1 }), false);
    } finally {
      await s.close();
    }
  });
});
