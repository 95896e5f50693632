// The links fixture (/help/links): reports every click the page receives (which element, where
// in the viewport) and where its controls are, so that a test can aim real clicks at them and
// tell that the page itself got each one. "?click=<id>" clicks that control once the page has
// loaded (element.click(): a synthetic click with no pointer behind it).
"use strict";

(function () {
  document.addEventListener("click", (event) => {
    const control = event.target && event.target.closest ? event.target.closest("a[id], button[id]") : null;
    report("click", {
      target: control ? control.id : null,
      x: event.clientX,
      y: event.clientY,
      button: event.button,
      trusted: event.isTrusted,
    });
  });

  // Top-level jumps by script, not links: the page itself sends the window to the control's
  // data-jump address.
  for (const control of document.querySelectorAll("[data-jump]")) {
    control.addEventListener("click", () => {
      location.href = control.dataset.jump;
    });
  }

  // Controls that ask for a new window by script (window.open) with their data-open address.
  for (const control of document.querySelectorAll("[data-open]")) {
    control.addEventListener("click", () => {
      window.open(control.dataset.open, "_blank");
    });
  }

  const centres = {};
  for (const control of document.querySelectorAll(".link-grid [id]")) {
    const box = control.getBoundingClientRect();
    centres[control.id] = [box.left + box.width / 2, box.top + box.height / 2];
  }
  report("layout", { centres, viewport: [window.innerWidth, window.innerHeight] }).then(() => {
    const wanted = new URLSearchParams(location.search).get("click");
    const control = wanted ? document.getElementById(wanted) : null;
    if (control) control.click();
  });
})();
