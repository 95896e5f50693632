/*
 * Builds the JavaScript that links a page to the shell. One script defines a frozen global with
 * invoke, listen, emit and emitTo; the other is run per event and calls that global's hidden
 * __deliver. The page numbers its own handlers in listen and sends the number along, and the
 * delivery script must carry the same number back to find the handler in the page's map. Both
 * scripts must be built with the same global name.
 */
#include "shell/bridge.h"

#include <string>

namespace shell {

namespace {

// The page API. `transport` comes from the backend's wrapper; `__NAME__` is replaced by the
// JSON string of the global's name.
constexpr const char* kPageApi = R"JS((function () {
  'use strict';
  var name = __NAME__;
  if (Object.prototype.hasOwnProperty.call(window, name)) {
    return;
  }
  // Taken now, before the page's own scripts run.
  var toText = String, rejected = Promise.reject.bind(Promise);
  var resolved = Promise.resolve.bind(Promise);
  var mapGet = Function.prototype.call.bind(Map.prototype.get);
  var mapSet = Function.prototype.call.bind(Map.prototype.set);
  var mapDelete = Function.prototype.call.bind(Map.prototype.delete);
  var then = Function.prototype.call.bind(Promise.prototype.then);
  var logError = console.error.bind(console);
  var handlers = new Map();
  var nextHandler = 1;
  function payloadOf(args) {
    if (args === undefined || args === null) {
      return {};
    }
    return args;
  }
  function invoke(command, args) {
    try {
      return transport(toText(command), payloadOf(args));
    } catch (error) {
      return rejected(toText(error));
    }
  }
  function targetOf(target) {
    if (target === undefined || target === null) {
      return undefined;
    }
    if (typeof target === 'string') {
      return target;
    }
    if (typeof target === 'object' && typeof target.label === 'string') {
      return target.label;
    }
    return undefined;
  }
  function listen(event, handler, options) {
    if (typeof handler !== 'function') {
      return rejected('the event handler must be a function');
    }
    var id = nextHandler++;
    var eventName = toText(event);
    mapSet(handlers, id, handler);
    var args = {event: eventName, handler: id};
    var target = targetOf(options && options.target);
    if (target !== undefined) {
      args.target = target;
    }
    return then(invoke('plugin:event|listen', args), function () {
      return function unlisten() {
        if (!mapDelete(handlers, id)) {
          return resolved();
        }
        return then(invoke('plugin:event|unlisten', {event: eventName, eventId: id}),
                    function () {});
      };
    }, function (error) {
      mapDelete(handlers, id);
      throw error;
    });
  }
  function emit(event, payload) {
    return invoke('plugin:event|emit', {event: toText(event), payload: payload});
  }
  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to',
                  {target: targetOf(target), event: toText(event), payload: payload});
  }
  function deliver(id, message) {
    var handler = mapGet(handlers, id);
    if (handler === undefined) {
      return;
    }
    try {
      handler(message);
    } catch (error) {
      logError(error);
    }
  }
  var api = {invoke: invoke, listen: listen, emit: emit, emitTo: emitTo};
  Object.defineProperty(api, '__deliver', {value: deliver});
  Object.freeze(api);
  Object.defineProperty(window, name, {value: api, writable: false, configurable: false,
                                       enumerable: false});
})();
)JS";

}  // namespace

bool is_valid_bridge_name(std::string_view name) {
  // The empty test must come first, since front() on an empty view is undefined.
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) {
    return false;
  }
  for (const char c : name) {
    // Explicit ASCII ranges keep the answer independent of the locale: "$app1" passes, "1app" and
    // "my-app" do not.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '$';
    if (!ok) {
      return false;
    }
  }
  return true;
}

// The result still refers to a free `transport`, so it has to run in a scope that defines one.
std::string page_bridge_script(std::string_view global_name) {
  std::string script = kPageApi;
  const std::string placeholder = "__NAME__";
  // dump() supplies the quotes, so shell becomes var name = "shell". Only the first placeholder is
  // replaced, and replace() throws if the template has none.
  script.replace(script.find(placeholder), placeholder.size(),
                 nlohmann::json(std::string(global_name)).dump());
  return script;
}

// For the name shell, handler 7, event saved and a null payload, the call made is
// b.__deliver(7,{"event":"saved","id":7,"payload":null}). The guard around it makes the script do
// nothing in a document that has no bridge.
std::string event_delivery_script(std::string_view global_name, std::uint64_t handler,
                                  std::string_view event, const nlohmann::json& payload) {
  const std::string name = nlohmann::json(std::string(global_name)).dump();
  const nlohmann::json message = {
      {"event", std::string(event)}, {"id", handler}, {"payload", payload}};
  // An indent of -1 keeps the message on one line. The replace handler substitutes invalid UTF-8
  // in the event or payload, where the default would throw and lose the event.
  return "(function(){var b=window[" + name + "];if(b&&b.__deliver){b.__deliver(" +
         std::to_string(handler) + "," +
         message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");}})();";
}

}  // namespace shell
