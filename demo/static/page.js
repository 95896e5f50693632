// Runs on every demo page once it is parsed: reports that the page loaded, passes every page
// command the program dispatches ("pellora:command") on as a report, and runs the steps a test
// arranged for this path (POST /__scenario), reporting what each one got.
"use strict";

(function () {
  window.addEventListener("pellora:command", (event) => {
    const id = event.detail && typeof event.detail === "object" ? event.detail.id : null;
    report("page-command", { id: id === undefined ? null : id });
  });

  report("page-load", {
    title: document.title,
    href: location.href,
    bridge: pelloraBridge() !== null,
    top: window.top === window,
  });

  // A step is {"invoke": name, "args": {...}}: the command's outcome is reported as "invoke".
  async function runArrangedSteps() {
    const response = await fetch(`/__scenario?path=${encodeURIComponent(location.pathname)}`, { cache: "no-store" });
    const { steps } = await response.json();
    for (const step of steps) {
      if (typeof step.invoke === "string") {
        await invokeAndReport(step.invoke, step.args);
      } else {
        await report("step-error", { step, error: "unknown step" });
      }
    }
    if (steps.length > 0) await report("steps-done", { count: steps.length });
  }
  runArrangedSteps().catch((error) => report("step-error", { error: errorText(error) }));
})();
