// Home page of the document web view while no document is shown: logo, name, open button.
import "./accueil.css";
import { invoke } from "./ipc.js";
import { groupText, textGroup } from "./langue.js";

document.getElementById("ouvrir").textContent = groupText(textGroup("accueil"), "bouton");

document.getElementById("ouvrir").addEventListener("click", () => {
  invoke("open_file_dialog").catch((error) => console.warn("open_file_dialog :", error));
});
