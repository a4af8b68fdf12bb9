// The redaction shapes' geometry and colours, without a page.
import assert from "node:assert/strict";
import test from "node:test";
import * as formes from "../../dist/src/editeur/formes.js";

test("colours normalise from every form a page can give", () => {
  const cases = [
    ["six digits", "#A1b2C3", "#a1b2c3"],
    ["spaces around", "  #00ff00 ", "#00ff00"],
    ["three digits", "#F0a", "#ff00aa"],
    ["rgb with spaces", "rgb(255, 0, 12)", "#ff000c"],
    ["rgba", "rgba(1,2,3,0.5)", "#010203"],
    ["capped at 255", "rgb(300, 256, 1000)", "#ffffff"],
    ["named colour", "red", null],
    ["four digits", "#abcd", null],
    ["not a text", 0xff0000, null],
    ["rgb with two values", "rgb(1, 2)", null],
    ["negative", "rgb(-1, 2, 3)", null],
  ];
  for (const [name, input, expected] of cases) assert.equal(formes.normalise_color(input), expected, name);
});

test("the stored kind and colour are taken only when they hold", () => {
  const cases = [
    ["both", '{"kind":"ellipse","color":"#ABC"}', { kind: "ellipse", color: "#aabbcc" }],
    ["unknown kind", '{"kind":"star","color":"#123456"}', { kind: "rectangle", color: "#123456" }],
    ["bad colour", '{"kind":"freehand","color":"blue"}', { kind: "freehand", color: "#000000" }],
    ["not JSON", "{kind", { kind: "rectangle", color: "#000000" }],
    ["nothing stored", null, { kind: "rectangle", color: "#000000" }],
    ["an array", "[1,2]", { kind: "rectangle", color: "#000000" }],
    // Every colour that normalises is taken back, white and the paper's tints included.
    ["white", '{"kind":"ellipse","color":"#FFF"}', { kind: "ellipse", color: "#ffffff" }],
    ["near white", '{"kind":"ellipse","color":"#f4f2f0"}', { kind: "ellipse", color: "#f4f2f0" }],
    ["white from a canvas", '{"kind":"rounded","color":"rgb(255, 255, 255)"}', { kind: "rounded", color: "#ffffff" }],
    ["light grey", '{"kind":"ellipse","color":"#e0e0e0"}', { kind: "ellipse", color: "#e0e0e0" }],
  ];
  for (const [name, input, expected] of cases) assert.deepEqual(formes.stored_choice(input), expected, name);
});

test("Shift makes a square that follows the pointer and stays inside the layer", () => {
  const start = { x: 50, y: 50 };
  const cases = [
    ["no Shift", { x: 80, y: 60 }, false, { x: 80, y: 60 }],
    ["30 by 10 becomes 30 by 30", { x: 80, y: 60 }, true, { x: 80, y: 80 }],
    ["up and left", { x: 40, y: 20 }, true, { x: 20, y: 20 }],
    ["no horizontal move counts as positive", { x: 50, y: 20 }, true, { x: 80, y: 20 }],
    ["clamped at the page edge", { x: 95, y: 60 }, true, { x: 95, y: 95 }],
    ["pointer outside the layer", { x: 150, y: -10 }, false, { x: 100, y: 0 }],
  ];
  for (const [name, pointer, square, expected] of cases) {
    assert.deepEqual(formes.drag_corner(start, pointer, 100, 100, square), expected, name);
  }
});

test("drags under 4 px and thin or short strokes add nothing", () => {
  assert.equal(formes.big_enough({ x: 0, y: 0 }, { x: 3, y: 30 }), false);
  assert.equal(formes.big_enough({ x: 0, y: 0 }, { x: 4, y: 4 }), true);
  assert.equal(formes.stroke_accepted([{ x: 0, y: 0 }, { x: 10, y: 10 }]), false, "two samples");
  assert.equal(formes.stroke_accepted([{ x: 0, y: 0 }, { x: 50, y: 3 }, { x: 100, y: 1 }]), false, "100 × 3 px");
  assert.equal(formes.stroke_accepted([{ x: 0, y: 0 }, { x: 5, y: 9 }, { x: 10, y: 2 }]), true);
  assert.equal(formes.keeps_point({ x: 0, y: 0 }, { x: 1, y: 1 }), false);
  assert.equal(formes.keeps_point({ x: 0, y: 0 }, { x: 2, y: 0 }), true);
});

test("rectangles and strokes become PDF boxes through the viewport's conversion", () => {
  // A page shown at 200 %, y pointing down in the view and up in the page.
  const to_pdf = (x, y) => [x / 2, 400 - y / 2];
  const to_view = (x, y) => [x * 2, (400 - y) * 2];
  const rect = formes.pdf_rect({ x: 100, y: 300 }, { x: 20, y: 100 }, to_pdf);
  assert.deepEqual(rect, { left: 10, bottom: 250, right: 50, top: 350 });
  assert.deepEqual(formes.view_rect(rect, to_view), { left: 20, top: 100, width: 80, height: 200 });
  const stroke = formes.freehand_shape(2, [{ x: 0, y: 0 }, { x: 20, y: 40 }, { x: 10, y: 8 }], "#112233", to_pdf);
  assert.deepEqual(stroke, {
    page: 2, left: 0, bottom: 380, right: 10, top: 400, kind: "freehand", color: "#112233",
    points: [0, 400, 10, 380, 5, 396],
  });
});

test("a stroke's outline is written relative to its element, one decimal each", () => {
  assert.equal(
    formes.stroke_path([{ x: 12, y: 20.25 }, { x: 30.06, y: 40 }, { x: 11, y: 22 }], { x: 10, y: 20 }),
    "M2.0 0.3 L20.1 20.0 L1.0 2.0 Z",
  );
  assert.equal(formes.corner_radius("rounded", 50, 20), "4px");
  assert.equal(formes.corner_radius("ellipse", 50, 20), "50%");
  assert.equal(formes.corner_radius("rectangle", 50, 20), "0");
});

test("the palette stays 4 px inside the window", () => {
  assert.equal(formes.palette_left(500, 150, 1000), 350);
  assert.equal(formes.palette_left(100, 150, 1000), 4);
  assert.equal(formes.palette_left(1200, 150, 1000), 846);
});
