// Home page of the document web view while no document is shown: logo, name, open button.
import "./accueil.css";
import { invoke } from "./ipc.js";

document.getElementById("ouvrir").addEventListener("click", () => {
  invoke("open_file_dialog").catch((error) => console.warn("open_file_dialog :", error));
});
