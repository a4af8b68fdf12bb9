// Renders the application icon's SVG into the PNG sizes the program and its pages ship.
// Run by hand after changing tarvix.svg (node icons/render.mjs); the build uses the PNGs as committed.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const kSizes = [16, 20, 24, 32, 40, 48, 64, 128, 256];
const here = path.dirname(fileURLToPath(import.meta.url));
const svg = fs.readFileSync(path.join(here, "tarvix.svg"), "utf8");
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tarvix-icons-"));

const browser = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.TARVIX_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run"],
});
try {
  const page = await browser.newPage();
  for (const size of kSizes) {
    await page.setViewportSize({ width: size, height: size });
    await page.setContent(
      `<html><body style="margin:0;background:transparent">` +
        `<img src="data:image/svg+xml;base64,${Buffer.from(svg).toString("base64")}" ` +
        `width="${size}" height="${size}" style="display:block"></body></html>`,
    );
    await page.waitForFunction(() => document.images[0].complete);
    const png = await page.screenshot({ omitBackground: true, clip: { x: 0, y: 0, width: size, height: size } });
    fs.writeFileSync(path.join(here, `tarvix-${size}.png`), png);
  }
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
const logos = path.join(here, "..", "dist", "public");
fs.mkdirSync(logos, { recursive: true });
fs.copyFileSync(path.join(here, "tarvix-256.png"), path.join(logos, "logo.png"));
fs.copyFileSync(path.join(here, "tarvix-64.png"), path.join(logos, "logo-barre.png"));
