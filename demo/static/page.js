// Runs on every demo page once it is parsed: reports that the page loaded and each new size of
// its viewport, passes every page command the program dispatches ("pellora:command") on as a
// report, and runs the steps a test arranged for this path (POST /__scenario), reporting what
// each one got.
"use strict";

(function () {
  window.addEventListener("pellora:command", (event) => {
    const id = event.detail && typeof event.detail === "object" ? event.detail.id : null;
    report("page-command", { id: id === undefined ? null : id });
  });

  // In a frame: whether the bridge of the document around it can be reached (a frame of
  // another origin gets the browser's SecurityError).
  function parentBridge() {
    if (window.top === window) return null;
    try {
      const bridge = window.parent.pellora;
      return Boolean(bridge && typeof bridge.invoke === "function");
    } catch (error) {
      return error && error.name ? error.name : errorText(error);
    }
  }

  // Where the page's buttons (by id) and the header's links ("link " and the address) are,
  // in CSS pixels of the viewport, so that a test can click them.
  function controls() {
    const found = {};
    const place = (name, element) => {
      const box = element.getBoundingClientRect();
      found[name] = [box.left, box.top, box.width, box.height];
    };
    for (const button of document.querySelectorAll("button[id]")) place(button.id, button);
    for (const link of document.querySelectorAll("header a[href]")) {
      place(`link ${link.getAttribute("href")}`, link);
    }
    return found;
  }

  report("page-load", {
    title: document.title,
    href: location.href,
    bridge: pelloraBridge() !== null,
    top: window.top === window,
    parentBridge: parentBridge(),
    viewport: [window.innerWidth, window.innerHeight],
    controls: controls(),
  });

  // Every new size of the viewport, so that a test can tell when a window has its final size.
  window.addEventListener("resize", () => {
    report("resize", { viewport: [window.innerWidth, window.innerHeight] });
  });

  // A step is {"invoke": name, "args": {...}}: the command's outcome is reported as "invoke";
  // {"run": source, ...} runs source as the body of an async function of `step`;
  // {"navigate": url} sends the page to url (the rest of the steps are not run).
  async function runArrangedSteps() {
    const response = await fetch(`/__scenario?path=${encodeURIComponent(location.pathname)}`, { cache: "no-store" });
    const { steps } = await response.json();
    for (const step of steps) {
      if (typeof step.invoke === "string") {
        await invokeAndReport(step.invoke, step.args);
      } else if (typeof step.run === "string") {
        // A script the test wrote for this page, with the step itself as `step`.
        const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
        await new AsyncFunction("step", step.run)(step);
      } else if (typeof step.navigate === "string") {
        await report("navigate", { url: step.navigate });
        location.assign(step.navigate);
        return;
      } else {
        await report("step-error", { step, error: "unknown step" });
      }
    }
    if (steps.length > 0) await report("steps-done", { count: steps.length });
  }
  runArrangedSteps().catch((error) => report("step-error", { error: errorText(error) }));
})();
