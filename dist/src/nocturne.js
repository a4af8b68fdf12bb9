// Bar page of the web view that covers the whole window: title bar, window buttons, footer.
import "./nocturne.css";
import { invoke, listen } from "./ipc.js";
import { groupText, textGroup } from "./langue.js";

// Fire-and-forget commands still have their failures seen, without breaking the page.
function send(command, args) {
  invoke(command, args).catch((error) => console.warn(`${command} :`, error));
}

// The program lays the document view out between the bars; it takes physical pixels.
function report_bar_metrics() {
  const ratio = window.devicePixelRatio || 1;
  const top = document.querySelector(".zone-document").getBoundingClientRect().top * ratio;
  const bottom = document.querySelector(".etat").getBoundingClientRect().height * ratio;
  send("chrome_metrics", { top, bottom });
}

function render_ui_state(state) {
  if (!state || typeof state !== "object") return;
  const name = typeof state.document === "string" ? state.document : "";
  const nom = document.getElementById("nom");
  nom.textContent = name;
  nom.title = name;
}

function show_window_button_labels() {
  const barre = textGroup("barre");
  for (const [id, key] of [["reduire", "minimize"], ["agrandir", "maximize"], ["fermer", "close"]]) {
    const label = groupText(barre, key);
    const button = document.getElementById(id);
    button.setAttribute("aria-label", label);
    button.title = label;
  }
}

function attach_window_buttons() {
  const commands = {
    reduire: "plugin:window|minimize",
    agrandir: "plugin:window|toggle_maximize",
    fermer: "plugin:window|close",
  };
  for (const [id, command] of Object.entries(commands)) {
    document.getElementById(id).addEventListener("click", () => send(command));
  }
  const barre = document.querySelector(".barre");
  barre.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || event.detail > 1 || event.target.closest("button")) return;
    send("plugin:window|start_dragging");
  });
  barre.addEventListener("dblclick", (event) => {
    if (event.target.closest("button")) return;
    send("plugin:window|toggle_maximize");
  });
}

function start() {
  show_window_button_labels();
  attach_window_buttons();
  report_bar_metrics();
  window.addEventListener("resize", report_bar_metrics);
  listen("tarvix://ui-state", (message) => render_ui_state(message && message.payload)).catch((error) =>
    console.warn("tarvix://ui-state :", error),
  );
  invoke("ui_state").then(render_ui_state, (error) => console.warn("ui_state :", error));
}

start();
