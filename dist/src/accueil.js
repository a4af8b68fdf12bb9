// Home page of the document web view while no document is shown: logo, name, instruction, open
// button, and a highlighted frame while a file is dragged over the page.
//
// Dropped files are taken by the program's window before the page sees them; the page only
// shows where a drop would land.
import "./accueil.css";
import { invoke } from "./ipc.js";
import { groupText, pageCode, pageDirection, textGroup } from "./langue.js";

function fill_texts() {
  const accueil = textGroup("accueil");
  document.documentElement.lang = pageCode;
  document.documentElement.dir = pageDirection;
  for (const node of document.querySelectorAll("[data-texte]")) {
    node.textContent = groupText(accueil, node.dataset.texte ?? "");
  }
}

function carries_files(event) {
  const types = event.dataTransfer?.types;
  return Boolean(types) && Array.from(types).includes("Files");
}

// dragenter and dragleave come in pairs for every element crossed on the way, so the frame
// follows a count of them rather than the last event alone.
function attach_drop_highlight() {
  let depth = 0;
  const show = () => document.body.classList.add("survol");
  const hide = () => {
    depth = 0;
    document.body.classList.remove("survol");
  };
  document.addEventListener("dragenter", (event) => {
    if (!carries_files(event)) return;
    depth += 1;
    show();
  });
  document.addEventListener("dragover", (event) => {
    if (!carries_files(event)) return;
    // Accepting the drag here keeps the engine from opening the file as a page of its own.
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
    show();
  });
  document.addEventListener("dragleave", (event) => {
    if (!carries_files(event)) return;
    depth -= 1;
    if (depth <= 0) hide();
  });
  document.addEventListener("drop", (event) => {
    if (carries_files(event)) event.preventDefault();
    hide();
  });
  window.addEventListener("blur", hide);
}

fill_texts();
document.getElementById("ouvrir").addEventListener("click", () => {
  invoke("open_file_dialog").catch((error) => console.warn("open_file_dialog :", error));
});
attach_drop_highlight();
