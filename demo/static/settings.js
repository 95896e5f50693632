// The settings page shows the section it was opened on and follows the section the program
// asks for with the page command "settings-section:<name>".
"use strict";

window.addEventListener("pellora:command", (event) => {
  const id = event.detail && event.detail.id;
  const prefix = "settings-section:";
  if (typeof id === "string" && id.startsWith(prefix)) {
    document.getElementById("section").textContent = id.slice(prefix.length);
  }
});
