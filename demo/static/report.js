// Shared by every demo page. The tests read what a page saw through the demo service:
//
//   report(kind, data)          stores one report (GET /__reports); resolves with its number.
//   pelloraInvoke(name, args)   calls one of the program's commands through its page bridge
//                               (window.pellora.invoke); rejects with the error text.
//   invokeAndReport(name, args) the same, then reports kind "invoke" with
//                               {name, args, ok, value} or {name, args, ok: false, error}.
"use strict";

function report(kind, data) {
  const body = JSON.stringify({
    kind: String(kind),
    data: data === undefined ? null : data,
    page: location.pathname + location.search,
  });
  return fetch("/__report", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body,
    keepalive: true,
  })
    .then((response) => (response.ok ? response.json() : Promise.reject(new Error(`report refused: ${response.status}`))))
    .then((stored) => stored.seq);
}

function pelloraBridge() {
  const bridge = window.pellora;
  return bridge && typeof bridge.invoke === "function" ? bridge : null;
}

function errorText(error) {
  if (typeof error === "string") return error;
  if (error && typeof error.message === "string") return error.message;
  return String(error);
}

function pelloraInvoke(name, args) {
  const bridge = pelloraBridge();
  if (!bridge) return Promise.reject("the page bridge window.pellora is not present");
  try {
    return Promise.resolve(bridge.invoke(name, args === undefined ? {} : args));
  } catch (error) {
    return Promise.reject(errorText(error));
  }
}

function invokeAndReport(name, args) {
  return pelloraInvoke(name, args).then(
    (value) => report("invoke", { name, args: args === undefined ? null : args, ok: true, value: value === undefined ? null : value }),
    (error) => report("invoke", { name, args: args === undefined ? null : args, ok: false, error: errorText(error) }),
  );
}
