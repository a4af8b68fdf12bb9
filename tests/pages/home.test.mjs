// The home page (texts, open button, the frame shown while a file is dragged over it) and the
// colour theme that the preamble applies to every page and the bar's menu changes.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { launch_browser } from "./support/browser.mjs";
import { add_fake_backend, recorded_calls, wait_for_command } from "./support/fake-backend.mjs";
import { bar_ready, catalogue, language_object, use_session } from "./support/session.mjs";

const session = use_session();

function home_texts(page) {
  return page.evaluate(() => ({
    lang: document.documentElement.lang,
    dir: document.documentElement.dir,
    texts: [...document.querySelectorAll("[data-texte]")].map((node) => [node.dataset.texte, node.textContent]),
  }));
}

describe("home page", () => {
  const language_cases = [
    { name: "without a language object", langue: undefined, code: "fr", lang: "fr", dir: "ltr" },
    { name: "French", langue: language_object("fr"), code: "fr", lang: "fr", dir: "ltr" },
    { name: "Arabic", langue: language_object("ar"), code: "ar", lang: "ar", dir: "rtl" },
    { name: "Japanese", langue: language_object("ja"), code: "ja", lang: "ja", dir: "ltr" },
  ];
  for (const c of language_cases) {
    test(`shows its three texts: ${c.name}`, async () => {
      await session.with_page("/index.html", { setup: { langue: c.langue } }, async ({ page }) => {
        const accueil = catalogue(c.code).interface.accueil;
        assert.deepEqual(await home_texts(page), {
          lang: c.lang, dir: c.dir,
          texts: [["consigne", accueil.consigne], ["bouton", accueil.bouton], ["astuce", accueil.astuce]],
        });
      });
    });
  }

  test("the open button asks for the open dialog, each time", async () => {
    await session.with_page("/index.html", {}, async ({ page }) => {
      await page.click("#ouvrir");
      await page.keyboard.press("Enter");
      await wait_for_command(page, "open_file_dialog", 2);
      assert.deepEqual(await recorded_calls(page), [
        { command: "open_file_dialog", args: {} }, { command: "open_file_dialog", args: {} },
      ]);
    });
  });

  // Dispatches drag events as the engine does; kind "files" carries a file, "text" a selection.
  function drag(page, steps) {
    return page.evaluate((list) => {
      const seen = [];
      for (const { type, target, kind } of list) {
        const transfer = new DataTransfer();
        if (kind === "files") transfer.items.add(new File(["%PDF-1.7"], "a.pdf", { type: "application/pdf" }));
        else transfer.setData("text/plain", "texte");
        const event = new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true });
        document.querySelector(target).dispatchEvent(event);
        seen.push({ on: document.body.classList.contains("survol"), prevented: event.defaultPrevented });
      }
      return seen;
    }, steps);
  }

  const drag_cases = [
    { name: "enter, over, drop", steps: [["dragenter", "body"], ["dragover", "body"], ["drop", "body"]],
      frame: [true, true, false] },
    { name: "enter then leave", steps: [["dragenter", "body"], ["dragleave", "body"]], frame: [true, false] },
    { name: "crossing into the button and back keeps the frame",
      steps: [["dragenter", "body"], ["dragenter", "#ouvrir"], ["dragleave", "body"], ["dragover", "#ouvrir"],
              ["dragenter", "main"], ["dragleave", "#ouvrir"], ["dragleave", "main"]],
      frame: [true, true, true, true, true, true, false] },
    { name: "a drop on the logo", steps: [["dragenter", ".logo"], ["dragover", ".logo"], ["drop", ".logo"]],
      frame: [true, true, false] },
    { name: "a lost leave is made good by the drop",
      steps: [["dragenter", "body"], ["dragenter", "main"], ["dragleave", "body"], ["drop", "main"],
              ["dragenter", "body"], ["dragleave", "body"]],
      frame: [true, true, true, false, true, false] },
  ];
  for (const c of drag_cases) {
    test(`a dragged file frames the page: ${c.name}`, async () => {
      await session.with_page("/index.html", {}, async ({ page }) => {
        const seen = await drag(page, c.steps.map(([type, target]) => ({ type, target, kind: "files" })));
        assert.deepEqual(seen.map((s) => s.on), c.frame);
        // Over and drop are accepted so that the engine never opens the file as a page.
        for (const [index, [type]] of c.steps.entries()) {
          if (type === "dragover" || type === "drop") assert.equal(seen[index].prevented, true, `${type} ${index}`);
        }
        assert.deepEqual(await recorded_calls(page), []);
      });
    });
  }

  test("the frame shows in the theme's colour and only for files", async () => {
    await session.with_page("/index.html", { context_options: { colorScheme: "dark" } }, async ({ page }) => {
      const frame = () => page.evaluate(() => getComputedStyle(document.querySelector(".accueil")).borderTopColor);
      assert.equal(await frame(), "rgba(0, 0, 0, 0)");
      const seen = await drag(page, [{ type: "dragenter", target: "body", kind: "text" },
                                     { type: "dragover", target: "body", kind: "text" }]);
      assert.deepEqual(seen, [{ on: false, prevented: false }, { on: false, prevented: false }]);
      await drag(page, [{ type: "dragenter", target: "body", kind: "files" }]);
      await page.waitForFunction(() =>
        getComputedStyle(document.querySelector(".accueil")).borderTopColor === "rgb(57, 217, 138)");
    });
  });
});

describe("colour theme", () => {
  // The computed colours that tell the accent: the bar's main button and the home page's button.
  function accent_colours(page, pathname) {
    return page.evaluate((which) => {
      const node = document.getElementById(which === "/index.html" ? "ouvrir" : "principal");
      return { accent: document.documentElement.getAttribute("data-accent"),
               colour: getComputedStyle(node).backgroundColor };
    }, pathname);
  }

  // With the keyboard alone: open the menu, open the theme submenu, take its first or last item.
  // The settings menu is the desktop's: the fake back end answers it with the theme's item.
  async function choose_theme(page, accent) {
    const asked = await page.evaluate((id) => {
      window.__tarvixFake.set_reply("plugin:menu|popup", { ok: id });
      return window.__tarvixFake.calls.filter((call) => call.command === "plugin:menu|popup").length;
    }, `theme:${accent}`);
    await page.focus("#parametres");
    await page.keyboard.press("Enter");
    await page.waitForFunction((n) => document.getElementById("parametres").getAttribute("aria-expanded") === "false" &&
      window.__tarvixFake.calls.filter((call) => call.command === "plugin:menu|popup").length > n, asked);
  }

  const kRed = { dark: "rgb(208, 34, 54)", light: "rgb(196, 30, 48)" };
  const kBlue = { dark: "rgb(47, 99, 214)", light: "rgb(47, 99, 214)" };

  const stored_cases = [
    { name: "nothing stored", stored: null, accent: "rouge", colours: kRed },
    { name: "blue stored", stored: "bleu", accent: null, colours: kBlue },
    { name: "red stored", stored: "rouge", accent: "rouge", colours: kRed },
    { name: "an unknown value", stored: "vert", accent: "rouge", colours: kRed },
  ];
  for (const c of stored_cases) {
    for (const scheme of ["dark", "light"]) {
      for (const pathname of ["/nocturne.html", "/index.html"]) {
        test(`${c.name}, ${scheme} scheme, ${pathname}`, async () => {
          const options = { context_options: { colorScheme: scheme } };
          await session.with_page(pathname, options, async ({ page }) => {
            // A reload while the icon still loads would cancel its request.
            await page.waitForLoadState("networkidle");
            await page.evaluate((value) => {
              if (value === null) localStorage.removeItem("tarvix.accent");
              else localStorage.setItem("tarvix.accent", value);
            }, c.stored);
            await page.reload();
            assert.deepEqual(await accent_colours(page, pathname), { accent: c.accent, colour: c.colours[scheme] });
          });
        });
      }
    }
  }

  test("choosing blue in the bar turns the home page blue at once, and it stays blue after a restart", async () => {
    const browser = await launch_browser();
    try {
      const context = await browser.newContext({ viewport: { width: 1100, height: 800 }, colorScheme: "dark" });
      const bar = await context.newPage();
      const home = await context.newPage();
      await add_fake_backend(bar, {});
      await add_fake_backend(home, {});
      await bar.goto(`${session.server.origin}/nocturne.html`);
      await home.goto(`${session.server.origin}/index.html`);
      await bar_ready(bar);
      assert.deepEqual(await accent_colours(home, "/index.html"), { accent: "rouge", colour: kRed.dark });
      await choose_theme(bar, "bleu");
      await home.waitForFunction(() => !document.documentElement.hasAttribute("data-accent"));
      assert.deepEqual(await accent_colours(home, "/index.html"), { accent: null, colour: kBlue.dark });
      assert.deepEqual(await accent_colours(bar, "/nocturne.html"), { accent: null, colour: kBlue.dark });
      await bar.close();
      await home.close();
      const again = await context.newPage();
      await add_fake_backend(again, {});
      await again.goto(`${session.server.origin}/index.html`);
      assert.deepEqual(await accent_colours(again, "/index.html"), { accent: null, colour: kBlue.dark });
      await context.close();
    } finally {
      await browser.close();
    }
  });

  test("without local storage the pages are red and a choice lasts only for the page", async () => {
    const deny = () => {
      Object.defineProperty(window, "localStorage", {
        configurable: true,
        get() {
          throw new DOMException("refusé", "SecurityError");
        },
      });
    };
    for (const pathname of ["/index.html", "/nocturne.html"]) {
      await session.with_page(pathname, { context_options: { colorScheme: "dark" } }, async ({ page, context }) => {
        await context.addInitScript(deny);
        await page.waitForLoadState("networkidle");
        await page.reload();
        assert.deepEqual(await accent_colours(page, pathname), { accent: "rouge", colour: kRed.dark });
        if (pathname === "/nocturne.html") {
          await bar_ready(page);
          await choose_theme(page, "bleu");
          assert.equal(await page.getAttribute("html", "data-accent"), null);
          await page.waitForLoadState("networkidle");
          await page.reload();
          assert.equal(await page.getAttribute("html", "data-accent"), "rouge");
        }
      });
    }
  });
});
