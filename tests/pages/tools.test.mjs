// The redaction tools and the signature frame of the editing page, in PDF.js's real viewer with
// headless chromium and the fake back end: drags become the PDF rectangles the copy will get.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { commands_sent, emit, recorded_calls, release, wait_for_command } from "./support/fake-backend.mjs";
import { still_box } from "./support/browser.mjs";
import { open_editor, unexpected_problems, view_at } from "./support/editor-page.mjs";
import { make_pdf, pdf_from_objects } from "./support/make-pdf.mjs";
import { use_session } from "./support/session.mjs";

const session = use_session();
// A4 portrait pages: 595 × 842 points.
const kDocument = make_pdf([{ width: 595, height: 842 }, { width: 595, height: 842 }]);
const kCss = 96 / 72;  // CSS pixels per point at 100 %

function setup(extra = {}) {
  return { replies: { editor_document: { bytes: [...kDocument] }, installed_fonts: { ok: [] },
    editor_saved_fonts: { ok: [] }, ...extra } };
}

async function with_page(query, body, extra) {
  const opened = await open_editor(session, query, setup(extra));
  try {
    await body(opened.page);
    const problems = (await opened.problems()).filter((p) => !p.startsWith("dialog: "));
    assert.deepEqual(problems, []);
  } finally {
    await opened.close();
  }
}

function layer(page, index = 0) {
  return page.locator(`.tarvix-zones[data-page="${index}"]`);
}

// The layer's box once it stands still: where a drag lands on the page.
function layer_box(page, index = 0) {
  return still_box(layer(page, index));
}

// A drag inside page `index` from (x1, y1) to (x2, y2), in pixels from the layer's corner.
async function drag(page, [x1, y1], [x2, y2], { index = 0, shift = false, steps = 4 } = {}) {
  const box = await layer_box(page, index);
  if (shift) await page.keyboard.down("Shift");
  await page.mouse.move(box.x + x1, box.y + y1);
  await page.mouse.down();
  await page.mouse.move(box.x + x2, box.y + y2, { steps });
  await page.mouse.up();
  if (shift) await page.keyboard.up("Shift");
}

async function stroke(page, points) {
  const box = await layer_box(page);
  await page.mouse.move(box.x + points[0][0], box.y + points[0][1]);
  await page.mouse.down();
  for (const [x, y] of points.slice(1)) await page.mouse.move(box.x + x, box.y + y);
  await page.mouse.up();
}

const zones = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.tarvixRedaction.zones)));

async function last_count(page) {
  const sent = await commands_sent(page, "redaction_zones");
  return sent.length ? sent[sent.length - 1].args.count : null;
}

function assert_close(actual, expected, name) {
  for (const key of Object.keys(expected)) {
    assert.ok(Math.abs(actual[key] - expected[key]) < 0.01, `${name}: ${key} ${actual[key]} != ${expected[key]}`);
  }
}

// An A4 page covered from top to bottom by 40 links, 20 points each, as a table of contents is.
function links_page_pdf() {
  const links = Array.from({ length: 40 }, (_, i) => `<< /Type /Annot /Subtype /Link /Border [0 0 0] ` +
    `/Rect [40 ${822 - 20 * (i + 1)} 555 ${822 - 20 * i}] /A << /S /URI /URI (https://example.org/${i + 1}) >> >>`);
  const first_link = 5;
  return pdf_from_objects([
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << >> /Contents 4 0 R ` +
      `/Annots [${links.map((_, i) => `${first_link + i} 0 R`).join(" ")}] >>`,
    "<< /Length 0 >>\nstream\n\nendstream",
    ...links,
  ]);
}

describe("redaction shapes", () => {
  // PDF.js stacks each link two levels above the one before: the later links of a full page rose
  // above the drawing layer and took the presses.
  test("drags started on any link of a page covered with links draw shapes; the shapes hide the links", async () => {
    await with_page("?tarvix=caviardage", async (page) => {
      // The whole page in view.
      const scale = 0.6;
      await view_at(page, scale);
      await page.waitForFunction(() => document.querySelectorAll(".annotationLayer section.linkAnnotation").length === 40);
      // Links 1, 16, 17, 30 and 40, each pressed a little above its middle and dragged across it.
      const picks = [0, 15, 16, 29, 39];
      for (const [at, link] of picks.entries()) {
        const y = (20 * link + 26) * kCss * scale;
        await drag(page, [100, y], [200, y + 8]);
        await page.waitForFunction((n) => window.tarvixRedaction.zones.length === n, at + 1);
        const shape = (await zones(page))[at];
        const middle = 822 - 20 * link - 10;
        assert.ok(shape.bottom < middle && shape.top > middle, `link ${link + 1}: ${JSON.stringify(shape)}`);
      }
      // What is under a shape's middle is the shape, not the link it was drawn over.
      const covered = await page.evaluate(() => [...document.querySelectorAll(".tarvix-forme")].map((shape) => {
        const box = shape.getBoundingClientRect();
        return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2)?.closest(".tarvix-forme") === shape;
      }));
      assert.deepEqual(covered, picks.map(() => true));
      assert.equal(await page.evaluate(() => window.PDFViewerApplication.page), 1, "no link was followed");
    }, { editor_document: { bytes: [...links_page_pdf()] } });
  });

  test("a drag gives the PDF rectangle under it at 100 %, 200 % and on a turned page", async () => {
    await with_page("?tarvix=caviardage", async (page) => {
      const cases = [
        // view x → x / k, view y → 842 - y / k
        { name: "100 %", scale: 1, rotation: 0, expected: (k) => ({ left: 40 / k, right: 160 / k, top: 842 - 30 / k,
          bottom: 842 - 90 / k }) },
        { name: "200 %", scale: 2, rotation: 0, expected: (k) => ({ left: 40 / k, right: 160 / k, top: 842 - 30 / k,
          bottom: 842 - 90 / k }) },
        // Turned a quarter clockwise, the view's x runs along the page's y and its y along x.
        { name: "turned 90°", scale: 1, rotation: 90, expected: (k) => ({ left: 30 / k, right: 90 / k,
          bottom: 40 / k, top: 160 / k }) },
      ];
      for (const [i, c] of cases.entries()) {
        await view_at(page, c.scale, c.rotation);
        await drag(page, [40, 30], [160, 90]);
        await page.waitForFunction((n) => window.tarvixRedaction.zones.length === n, i + 1);
        const shape = (await zones(page))[i];
        assert.equal(shape.page, 0, c.name);
        assert.equal(shape.kind, "rectangle", c.name);
        assert.equal(shape.color, "#000000", c.name);
        assert.deepEqual(shape.points, [], c.name);
        assert_close(shape, c.expected(c.scale * kCss), c.name);
      }
      await page.waitForFunction(() => window.__tarvixFake.calls.filter((c) => c.command === "redaction_zones").length === 3);
      assert.equal(await last_count(page), 3);
    });
  });

  test("Shift makes squares, small drags add nothing and clear the selection", async () => {
    await with_page("?tarvix=caviardage", async (page) => {
      await view_at(page, 1);
      await drag(page, [50, 50], [80, 60], { shift: true });
      await page.waitForFunction(() => window.tarvixRedaction.zones.length === 1);
      const [square] = await zones(page);
      assert_close({ w: square.right - square.left, h: square.top - square.bottom }, { w: 30 / kCss, h: 30 / kCss }, "square");
      assert.equal(await page.locator(".tarvix-forme.choisie").count(), 1, "a new shape is selected");
      await drag(page, [200, 200], [203, 260]);
      await page.waitForFunction(() => document.querySelectorAll(".tarvix-forme.choisie").length === 0);
      assert.equal((await zones(page)).length, 1);
    });
  });

  test("freehand strokes need three points spread over 4 px both ways", async () => {
    await with_page("?tarvix=caviardage", async (page) => {
      await view_at(page, 1);
      await page.click("#tarvixForme-freehand");
      await stroke(page, [[10, 10], [60, 60]]);  // two samples
      await stroke(page, [[10, 100], [60, 102], [110, 101]]);  // 100 × 2 px
      await stroke(page, [[100, 100], [140, 120], [120, 160], [100, 130]]);
      await page.waitForFunction(() => window.tarvixRedaction.zones.length === 1);
      const [shape] = await zones(page);
      assert.equal(shape.kind, "freehand");
      assert.equal(shape.points.length, 8);
      assert_close(shape, { left: 100 / kCss, right: 140 / kCss, top: 842 - 100 / kCss, bottom: 842 - 160 / kCss }, "box");
      const path = await page.locator(".tarvix-forme .tarvix-trace path").getAttribute("d");
      assert.match(path, /^M0\.0 0\.0 L40\.0 20\.0 L20\.0 60\.0 L0\.0 30\.0 Z$/);
    });
  });

  test("Ctrl+Z removes the last shape drawn even with another selected; Delete the selected one", async () => {
    await with_page("?tarvix=caviardage", async (page) => {
      await view_at(page, 1);
      for (const y of [20, 120, 220]) await drag(page, [20, y], [120, y + 60]);
      await page.waitForFunction(() => window.tarvixRedaction.zones.length === 3);
      await page.locator(".tarvix-forme").first().click({ position: { x: 50, y: 30 } });
      await page.keyboard.press("Control+z");
      await page.waitForFunction(() => window.tarvixRedaction.zones.length === 2);
      let left = await zones(page);
      assert.deepEqual(left.map((z) => Math.round(842 - z.top * 1)), [Math.round(20 / kCss), Math.round(120 / kCss)]);
      assert.equal(await page.locator(".tarvix-forme.choisie").count(), 1, "the clicked shape stays selected");
      await page.keyboard.press("Delete");
      await page.waitForFunction(() => window.tarvixRedaction.zones.length === 1);
      left = await zones(page);
      assert.equal(Math.round(842 - left[0].top), Math.round(120 / kCss));
      await page.waitForFunction(() => {
        const sent = window.__tarvixFake.calls.filter((c) => c.command === "redaction_zones");
        return sent.length === 5 && sent[4].args.count === 1;
      });
    });
  });

  test("a palette colour goes to the next shapes, and to a shape only once it was clicked", async () => {
    await with_page("?tarvix=caviardage", async (page) => {
      await view_at(page, 1);
      await drag(page, [20, 20], [120, 80]);
      await page.click("#tarvixCouleur");
      await page.click('.tarvix-pastille[title="#d02236"]');
      await page.waitForFunction(() => window.tarvixRedaction.color === "#d02236");
      assert.equal((await zones(page))[0].color, "#000000", "a shape just drawn keeps its colour");
      assert.equal(await page.locator(".tarvix-palette").count(), 0, "choosing closes the palette");
      await page.locator(".tarvix-forme").first().click({ position: { x: 50, y: 30 } });
      await page.click("#tarvixCouleur");
      await page.click('.tarvix-pastille[title="#22c55e"]');
      await page.waitForFunction(() => window.tarvixRedaction.zones[0].color === "#22c55e");
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("tarvix.caviardage")));
      assert.deepEqual(stored, { kind: "rectangle", color: "#22c55e" });
    });
  });

  test("the eyedropper without the browser's picker reads the page canvas under the click", async () => {
    await with_page("?tarvix=caviardage", async (page) => {
      await view_at(page, 1);
      await page.evaluate(() => { delete window.EyeDropper; });
      await page.click("#tarvixPipette");
      await page.waitForFunction(() => document.documentElement.classList.contains("tarvix-pipette"));
      const box = await still_box(page.locator(".page canvas").first());
      // The test pages are white: the sampled colour is the paper's.
      await page.mouse.click(box.x + 300, box.y + 300);
      await page.waitForFunction(() => !document.documentElement.classList.contains("tarvix-pipette"));
      assert.equal(await page.evaluate(() => window.tarvixRedaction.color), "#ffffff");
      assert.equal((await zones(page)).length, 0, "the sampling click draws nothing");
    });
  });

  // The eyedropper reads PDF.js's drawing of the page: the shapes are the page's own elements over
  // it, and the colour under one of them is the page's.
  test("the eyedropper reads the page canvas under a drawn shape, not the shape", async () => {
    await with_page("?tarvix=caviardage", async (page) => {
      await view_at(page, 1);
      await page.evaluate(() => { delete window.EyeDropper; });
      await page.click("#tarvixForme-ellipse");
      await page.click("#tarvixCouleur");
      await page.click('.tarvix-pastille[title="#d02236"]');
      await drag(page, [40, 40], [240, 140]);
      await page.click("#tarvixCouleur");
      await page.click('.tarvix-pastille[title="#2f63d6"]');
      const box = await layer_box(page);
      const sample = async (x, y) => {
        await page.click("#tarvixPipette");
        await page.waitForFunction(() => document.documentElement.classList.contains("tarvix-pipette"));
        await page.mouse.click(box.x + x, box.y + y);
        await page.waitForFunction(() => !document.documentElement.classList.contains("tarvix-pipette"));
        return page.evaluate(() => window.tarvixRedaction.color);
      };
      assert.equal(await sample(140, 90), "#ffffff", "the white page under the middle of the red ellipse");
      await page.click("#tarvixCouleur");
      await page.click('.tarvix-pastille[title="#2f63d6"]');
      assert.equal(await sample(44, 44), "#ffffff", "the white page beside the ellipse");
      assert.equal((await zones(page)).length, 1, "sampling draws nothing");
      assert.equal((await zones(page))[0].color, "#d02236", "the shape keeps its colour");
    });
  });

  test("the colour button shows the current colour", async () => {
    await with_page("?tarvix=caviardage", async (page) => {
      await view_at(page, 1);
      const swatch = () => page.evaluate(() =>
        getComputedStyle(document.getElementById("tarvixCouleur"), "::before").backgroundColor);
      assert.equal(await swatch(), "rgb(0, 0, 0)");
      await page.click("#tarvixCouleur");
      await page.click('.tarvix-pastille[title="#d02236"]');
      await page.waitForFunction(() => window.tarvixRedaction.color === "#d02236");
      assert.equal(await swatch(), "rgb(208, 34, 54)");
    });
  });

  test("white is remembered for the next page like any other colour", async () => {
    await with_page("?tarvix=caviardage", async (page) => {
      await view_at(page, 1);
      await page.click("#tarvixCouleur");
      await page.click('.tarvix-pastille[title="#22c55e"]');
      await page.click("#tarvixCouleur");
      await page.click('.tarvix-pastille[title="#ffffff"]');
      await page.waitForFunction(() => window.tarvixRedaction.color === "#ffffff");
      await drag(page, [20, 20], [120, 80]);
      assert.equal((await zones(page))[0].color, "#ffffff", "a white shape covers in this session");
      await page.click("#tarvixForme-ellipse");
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("tarvix.caviardage")));
      assert.deepEqual(stored, { kind: "ellipse", color: "#ffffff" }, "what the next page starts with");
      // The next page starts with it.
      await page.reload({ waitUntil: "load" });
      await page.waitForFunction(() => window.tarvixRedaction?.color === "#ffffff" &&
        document.getElementById("tarvixForme-ellipse")?.getAttribute("aria-pressed") === "true");
    });
  });

  // The program paints the shapes only on the version they were drawn on: the page sends the key
  // of the bytes it shows, read before and after them, and reads them again when the two differ.
  const keyed_loads = [
    { name: "the key of a steady file", keys: ["/d/a.pdf|100"], reads: 1, sent: "/d/a.pdf|100" },
    { name: "a file rewritten while it was read: read again", keys: ["/d/a.pdf|100", "/d/a.pdf|200"], reads: 2,
      sent: "/d/a.pdf|200" },
    { name: "a file that never settles: no key", keys: ["/d/a.pdf|1", "/d/a.pdf|2", "/d/a.pdf|3", "/d/a.pdf|4"],
      reads: 3, sent: null },
  ];
  for (const c of keyed_loads) {
    test(`saving sends the key of the document drawn on: ${c.name}`, async () => {
      const ui_state = c.keys.map((key) => ({ ok: { mode: "caviardage", key } }));
      await with_page("?tarvix=caviardage", async (page) => {
        await view_at(page, 1);
        await drag(page, [20, 20], [120, 80]);
        await page.waitForFunction(() => window.tarvixRedaction.zones.length === 1);
        await page.keyboard.press("Control+s");
        await wait_for_command(page, "redact_document");
        const order = (await recorded_calls(page)).map((call) => call.command)
          .filter((command) => ["ui_state", "editor_document"].includes(command));
        const expected = ["ui_state"];
        for (let i = 0; i < c.reads; i += 1) expected.push("editor_document", "ui_state");
        assert.deepEqual(order, expected);
        const [call] = await commands_sent(page, "redact_document");
        assert.equal(call.args.key, c.sent);
        assert.equal(call.args.shapes.length, 1);
        await page.waitForFunction(() => !document.documentElement.classList.contains("tarvix-occupe"));
      }, { ui_state });
    });
  }

  test("saving sends every shape to redact_document", async () => {
    await with_page("?tarvix=caviardage", async (page) => {
      await view_at(page, 1);
      await page.click("#tarvixForme-ellipse");
      await drag(page, [20, 20], [120, 80]);
      await page.waitForFunction(() => window.tarvixRedaction.zones.length === 1);
      await page.keyboard.press("Control+s");
      await wait_for_command(page, "redact_document");
      const [call] = await commands_sent(page, "redact_document");
      assert.equal(call.args.shapes.length, 1);
      assert.equal(call.args.shapes[0].kind, "ellipse");
      await page.waitForFunction(() => !document.documentElement.classList.contains("tarvix-occupe"));
    });
  });

  // The program shows the copy by navigating away while the save's request is still answering;
  // the request then fails as a load. An alert then would hold that navigation until closed.
  const endings = [
    { name: "failing while the page is being left", unload: true, alerts: [] },
    { name: "failing while the page stays", unload: false, alerts: [`Le caviardage a échoué.\n\nLoad failed`] },
  ];
  for (const c of endings) {
    test(`a save's request ${c.name}`, async () => {
      const opened = await open_editor(session, "?tarvix=caviardage", setup({ redact_document: { hold: true } }));
      try {
        const { page } = opened;
        await view_at(page, 1);
        await drag(page, [20, 20], [120, 80]);
        await page.waitForFunction(() => window.tarvixRedaction.zones.length === 1);
        await page.keyboard.press("Control+s");
        await wait_for_command(page, "redact_document");
        if (c.unload) await page.evaluate(() => window.dispatchEvent(new Event("beforeunload")));
        assert.ok(await release(page, "redact_document", { error: "Load failed" }));
        await page.waitForFunction(() => !document.documentElement.classList.contains("tarvix-occupe"));
        const found = await unexpected_problems(opened, c.alerts);
        assert.deepEqual(found.alerts, c.alerts);
        assert.deepEqual(found.others, []);
      } finally {
        await opened.close();
      }
    });
  }
});

describe("signature frame", () => {
  test("placing a frame reports it, and a second frame replaces the first", async () => {
    await with_page("", async (page) => {
      await view_at(page, 1);
      await page.click("#tarvixSignatureButton");
      await page.waitForFunction(() => document.documentElement.classList.contains("tarvix-pose-signature"));
      await drag(page, [40, 40], [200, 100]);
      await page.waitForFunction(() => window.tarvixSignature.frame !== null);
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains("tarvix-pose-signature")), false);
      // The second page is further down: scroll it into view first.
      await page.evaluate(() => window.PDFViewerApplication.pdfViewer.scrollPageIntoView({ pageNumber: 2 }));
      await page.waitForFunction(() => window.PDFViewerApplication.pdfViewer.getPageView(1).renderingState === 3);
      await page.click("#tarvixSignatureButton");
      await drag(page, [10, 10], [110, 70], { index: 1 });
      await page.waitForFunction(() => window.tarvixSignature.frame?.page === 1);
      assert.equal(await page.locator(".tarvix-signature:not(.brouillon)").count(), 1);
      const sent = await commands_sent(page, "signature_frame");
      assert.equal(sent.length, 2);
      assert_close(sent[1].args.frame, { left: 10 / kCss, right: 110 / kCss, top: 842 - 10 / kCss, bottom: 842 - 70 / kCss }, "frame");
      await page.keyboard.press("Delete");
      await page.waitForFunction(() => window.tarvixSignature.frame === null);
      const last = (await commands_sent(page, "signature_frame")).at(-1);
      assert.equal(last.args.frame, null);
    });
  });

  test("leaving with a frame asks first; a refusal stays", async () => {
    await with_page("", async (page) => {
      await view_at(page, 1);
      await page.click("#tarvixSignatureButton");
      await drag(page, [40, 40], [200, 100]);
      await page.waitForFunction(() => window.tarvixSignature.frame !== null);
      await page.evaluate(() => window.__tarvixFake.set_reply("confirm_discard_changes", { ok: false }));
      await emit(page, "tarvix://leave-editor", "lecture");
      await wait_for_command(page, "confirm_discard_changes");
      const [ask] = await commands_sent(page, "confirm_discard_changes");
      assert.deepEqual(ask.args, { zones: false, signature: true });
      assert.equal((await commands_sent(page, "leave_editor")).length, 0);
    });
  });
});
