// Runs first in the head of every page of ours, before any module script, so that language and
// writing direction are right at the first paint.
(function () {
  "use strict";
  var langue = window.tarvixLangue;
  if (!langue || typeof langue !== "object") return;
  var root = document.documentElement;
  if (typeof langue.code === "string" && /^[A-Za-z]{2,3}(-[A-Za-z0-9]{1,8}){0,3}$/.test(langue.code)) {
    root.lang = langue.code;
  }
  if (typeof langue.rtl === "boolean") {
    root.dir = langue.rtl ? "rtl" : "ltr";
  } else if (langue.dir === "rtl" || langue.dir === "ltr") {
    root.dir = langue.dir;
  }
})();
