// Runs first in the head of every page of ours, before any module script, so that language,
// writing direction and colour theme are right at the first paint.
(function () {
  "use strict";
  var root = document.documentElement;
  var kAccentKey = "tarvix.accent";

  var langue = window.tarvixLangue;
  if (langue && typeof langue === "object") {
    if (typeof langue.code === "string" && /^[A-Za-z]{2,3}(-[A-Za-z0-9]{1,8}){0,3}$/.test(langue.code)) {
      root.lang = langue.code;
    }
    if (langue.dir === "rtl" || langue.dir === "ltr") {
      root.dir = langue.dir;
    } else if (typeof langue.rtl === "boolean") {
      root.dir = langue.rtl ? "rtl" : "ltr";
    }
  }

  // Blue only when chosen: no value, any other value and unavailable storage all give red.
  function apply_accent(value) {
    if (value === "bleu") root.removeAttribute("data-accent");
    else root.setAttribute("data-accent", "rouge");
  }

  var stored = null;
  try {
    stored = window.localStorage.getItem(kAccentKey);
  } catch (error) {
    stored = null;
  }
  apply_accent(stored);

  // A choice made in one web view reaches every other page of the same origin at once.
  window.addEventListener("storage", function (event) {
    if (event.key === kAccentKey) apply_accent(event.newValue);
    else if (event.key === null) apply_accent(null);
  });
})();
