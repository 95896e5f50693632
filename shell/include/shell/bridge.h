#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shell {

// The page side of the bridge, shared by every backend.
//
// The page API script defines, as a frozen, non-writable property of `window` named by the
// application (AppBuilder::page_bridge_name):
//   invoke(command, args) -> Promise: resolves with the reply value, rejects with the error
//       text. `args` defaults to {}; an ArrayBuffer or typed array is sent as a bytes payload.
//   listen(event, handler, options) -> Promise<unlisten>: registers `handler` for `event` on
//       this window; options.target (a label, or {label}) limits it to events sent to that
//       window. Calling unlisten() removes it.
//   emit(event, payload), emitTo(target, event, payload) -> Promise: events to listeners.
// It expects, in its scope, `transport(command, args)`: the backend's function that sends one
// call to the native side and returns a promise of the reply (resolve with the value, reject
// with the text). The backend wraps the script so that only the top-level document gets it.
//
// Module commands the script uses (served by the shell itself):
//   "plugin:event|listen"   {event, handler: number, target?} -> handler
//   "plugin:event|unlisten" {event, eventId: number} -> null
//   "plugin:event|emit"     {event, payload?} -> null
//   "plugin:event|emit_to"  {target, event, payload?} -> null
// Each delivered event reaches the handler as {event, id, payload}.
std::string page_bridge_script(std::string_view global_name);

// The script that hands one event to one listener of the page.
std::string event_delivery_script(std::string_view global_name, std::uint64_t handler,
                                  std::string_view event, const nlohmann::json& payload);

// A name usable as the page's global (letters, digits, "_" and "$", not starting with a digit).
bool is_valid_bridge_name(std::string_view name);

}  // namespace shell
