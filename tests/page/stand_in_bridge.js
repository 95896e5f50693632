// A stand-in for the program's page bridge, installed before the page's own script runs. The
// test configures it through the address's fragment (a JSON object):
//   bridge: false        no bridge at all
//   state: <value>       the answer to the action "state" (null when absent)
//   stateError: "text"   the action "state" fails with this text
//   listenError: "text"  registering the listener fails with this text
//   actionError: "text"  the actions "close" and "download" fail with this text
// Everything the page does is recorded in window.__standIn; __standIn.emit(payload) delivers
// one "update-state" event to the page's listeners, as the program's bridge does.
(function () {
  "use strict";
  var config = {};
  try {
    config = JSON.parse(decodeURIComponent(location.hash.slice(1)) || "{}");
  } catch (error) {
    config = {};
  }
  var record = {calls: [], consoleErrors: [], rejections: [], errors: [], listeners: []};
  Object.defineProperty(window, "__standIn", {value: record});
  var originalError = console.error;
  console.error = function () {
    record.consoleErrors.push(Array.prototype.map.call(arguments, String).join(" "));
    return originalError.apply(console, arguments);
  };
  window.addEventListener("unhandledrejection", function (event) {
    record.rejections.push(String(event.reason));
  });
  window.addEventListener("error", function (event) {
    record.errors.push(String(event.message));
  });
  if (config.bridge === false) {
    return;
  }

  var nextHandler = 1;
  function copy(value) {
    return value === undefined ? null : JSON.parse(JSON.stringify(value));
  }
  function invoke(command, args) {
    record.calls.push({command: String(command), args: copy(args)});
    if (command !== "mac_update_window") {
      return Promise.reject("Command " + command + " not allowed by ACL");
    }
    if (args && args.action === "state") {
      if (config.stateError) {
        return Promise.reject(config.stateError);
      }
      return Promise.resolve(config.state === undefined ? null : config.state);
    }
    if (config.actionError) {
      return Promise.reject(config.actionError);
    }
    return Promise.resolve(null);
  }
  function listen(event, handler, options) {
    record.calls.push({command: "listen", args: {event: String(event),
                                                 target: copy(options && options.target)}});
    if (config.listenError) {
      return Promise.reject(config.listenError);
    }
    var listener = {id: nextHandler++, event: String(event), handler: handler,
                    target: options && options.target};
    record.listeners.push(listener);
    return Promise.resolve(function unlisten() {
      record.listeners.splice(record.listeners.indexOf(listener), 1);
      return Promise.resolve();
    });
  }
  record.emit = function (payload) {
    record.listeners.forEach(function (listener) {
      if (listener.event === "update-state" && listener.target === "update") {
        listener.handler({event: listener.event, id: listener.id, payload: payload});
      }
    });
  };
  Object.defineProperty(window, "pellora", {
    value: Object.freeze({invoke: invoke, listen: listen}),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
