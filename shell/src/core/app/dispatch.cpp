#include <cstddef>
#include <string>
#include <variant>

#include "app_core.h"

namespace shell::detail {

namespace {

// Commands with this prefix are answered here and do not reach the application's handler, even
// when no built-in command matches.
constexpr std::string_view kModulePrefix = "plugin:";

// Arguments up to this size are read by the job that hands admitted calls on.
constexpr std::size_t kInlineArgumentBytes = 64 * 1024;

// The most calls the queue of admitted calls keeps room for once it is empty.
constexpr std::size_t kKeptBatchRoom = 16;

std::size_t argument_bytes(const SentArguments& sent) {
  return std::visit([](const auto& arguments) { return arguments.size(); }, sent);
}

// The label a listener or an emit names: a plain text, or an object with a "label".
std::optional<std::string> target_label(const nlohmann::json& target) {
  if (target.is_string()) {
    return target.get<std::string>();
  }
  if (target.is_object()) {
    const auto it = target.find("label");
    if (it != target.end() && it->is_string()) {
      return it->get<std::string>();
    }
  }
  return std::nullopt;
}

// Reads a required string argument without converting other types, so a number or null is an error
// that names both key and command.
Result<std::string> string_arg(const nlohmann::json& args, const char* key,
                               const std::string& command) {
  // For args that are not an object the iterator is end(). The tests below run left to right, so
  // it is dereferenced only once it is known to point at a member.
  const auto it = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || it == args.end() || !it->is_string()) {
    return Error{"invalid args `" + std::string(key) + "` for command `" + command +
                 "`: expected a string"};
  }
  return it->get<std::string>();
}

// Reads a handler id. JSON integers may be stored as signed or unsigned, so the sign is tested
// only for the signed form: 7 passes, while -1, 7.0 and "7" are refused.
Result<std::uint64_t> id_arg(const nlohmann::json& args, const char* key,
                             const std::string& command) {
  const auto it = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || it == args.end() || !it->is_number_integer() ||
      (!it->is_number_unsigned() && it->get<std::int64_t>() < 0)) {
    return Error{"invalid args `" + std::string(key) + "` for command `" + command +
                 "`: expected a positive integer"};
  }
  return it->get<std::uint64_t>();
}

}  // namespace

void AppCore::page_call(WindowId id, PageCall call, std::unique_ptr<ReplySink> sink) {
  auto record = record_by_id(id);
  if (!record) {
    sink->reject("the calling window is gone");
    return;
  }
  if (call.command.size() > kMaxCommandNameBytes) {
    sink->reject(command_name_too_long_text());
    return;
  }
  // The access check comes before anything else looks at the call: a refused call's
  // arguments are never taken out of the page's message, let alone read.
  auto admitted =
      record->admission.check(context_, call.command, *record->label, call.document_url);
  if (!admitted) {
    sink->reject(admitted.error().text);
    return;
  }
  Result<SentArguments> sent = SentArguments(std::string("{}"));
  if (call.arguments) {
    sent = call.arguments();
  }
  if (!sent) {
    sink->reject(sent.error().text);
    return;
  }
  // The arguments are read on a worker thread, which is also where dispatch starts the
  // command's task; only module commands come back to this thread, where they act on the
  // window. Calls that arrive together are handed to the runtime by one job, so this thread
  // takes no lock the workers contend for on each call.
  bool schedule = false;
  {
    std::lock_guard lock(admitted_lock_);
    admitted_.push_back(AdmittedCall{std::move(record), std::move(call.command),
                                     std::move(call.document_url), std::move(*sent),
                                     std::move(sink)});
    schedule = !std::exchange(handoff_scheduled_, true);
  }
  if (!schedule) {
    return;
  }
  std::weak_ptr<AppCore> weak = weak_from_this();
  auto started = runtime_->spawn([weak] {
    if (auto self = weak.lock()) {
      self->hand_off_admitted();
    }
  });
  if (!started) {
    std::vector<AdmittedCall> refused;
    {
      std::lock_guard lock(admitted_lock_);
      refused.swap(admitted_);
      handoff_scheduled_ = false;
    }
    for (auto& waiting : refused) {
      waiting.sink->reject(started.error().text);
    }
  }
}

void AppCore::hand_off_admitted() {
  std::weak_ptr<AppCore> weak = weak_from_this();
  std::vector<AdmittedCall> batch;
  for (;;) {
    batch.clear();
    {
      std::lock_guard lock(admitted_lock_);
      if (admitted_.empty()) {
        // The queue keeps the room a small batch had, so the next call is queued without
        // allocating.
        if (admitted_.capacity() < batch.capacity() && batch.capacity() <= kKeptBatchRoom) {
          admitted_.swap(batch);
        }
        handoff_scheduled_ = false;
        return;
      }
      batch.swap(admitted_);
    }
    for (auto& admitted : batch) {
      // A call with small arguments is read and dispatched right here: the dispatcher only
      // starts the command's task, so the call needs no hand-off of its own. Large arguments
      // are read by a job of their own, so that the calls behind them do not wait for it.
      if (argument_bytes(admitted.sent) <= kInlineArgumentBytes) {
        admitted_call(admitted.record, std::move(admitted.command),
                      std::move(admitted.document_url), std::move(admitted.sent),
                      std::move(admitted.sink));
        continue;
      }
      auto pending = std::make_shared<AdmittedCall>(std::move(admitted));
      auto started = runtime_->spawn([weak, pending] {
        if (auto self = weak.lock()) {
          self->admitted_call(pending->record, std::move(pending->command),
                              std::move(pending->document_url), std::move(pending->sent),
                              std::move(pending->sink));
        }
      });
      if (!started && pending->sink) {
        pending->sink->reject(started.error().text);
      }
    }
  }
}

void AppCore::admitted_call(const std::shared_ptr<WindowRecord>& record, std::string command,
                            std::string document_url, SentArguments sent,
                            std::unique_ptr<ReplySink> sink) {
  auto payload = read_sent_arguments(command, std::move(sent));
  if (!payload) {
    sink->reject(payload.error().text);
    return;
  }
  if (std::string_view(command).starts_with(kModulePrefix)) {
    auto module_call = std::make_shared<std::pair<Payload, std::unique_ptr<ReplySink>>>(
        std::move(*payload), std::move(sink));
    std::weak_ptr<AppCore> weak = weak_from_this();
    (void)post_to_main([weak, record, command = std::move(command), module_call] {
      if (auto self = weak.lock()) {
        self->module_command(record, command, module_call->first, std::move(module_call->second));
      }
    });
    return;
  }
  const std::string name = command;
  Invocation invocation(std::move(command), std::move(*payload), *record->label,
                        std::move(document_url), window_of(record), std::move(sink));
  bool handled = false;
  if (invoke_) {
    handled = invoke_(invocation);
  }
  if (!handled) {
    invocation.reject("Command " + name + " not found");
  }
}

void AppCore::module_command(const std::shared_ptr<WindowRecord>& record,
                             const std::string& command, const Payload& payload,
                             std::unique_ptr<ReplySink> sink) {
  const auto* args = std::get_if<nlohmann::json>(&payload);
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const nlohmann::json& json = args != nullptr ? *args : kEmpty;
  auto answer = [&](Result<nlohmann::json> result) {
    if (result) {
      sink->resolve(std::move(*result));
    } else {
      sink->reject(result.error().text);
    }
  };
  auto payload_of = [&]() {
    const auto it = json.is_object() ? json.find("payload") : json.end();
    return it == json.end() ? nlohmann::json() : *it;
  };

  if (command == "plugin:event|listen") {
    auto event = string_arg(json, "event", command);
    auto handler = id_arg(json, "handler", command);
    if (!event) {
      return answer(event.error());
    }
    if (!handler) {
      return answer(handler.error());
    }
    std::optional<std::string> target;
    if (json.contains("target")) {
      target = target_label(json.at("target"));
    }
    {
      std::lock_guard lock(mutex_);
      record->listeners.push_back(Listener{*handler, *event, target});
    }
    return answer(nlohmann::json(*handler));
  }
  if (command == "plugin:event|unlisten") {
    auto event = string_arg(json, "event", command);
    auto handler = id_arg(json, "eventId", command);
    if (!event) {
      return answer(event.error());
    }
    if (!handler) {
      return answer(handler.error());
    }
    {
      std::lock_guard lock(mutex_);
      std::erase_if(record->listeners, [&](const Listener& listener) {
        return listener.handler == *handler && listener.event == *event;
      });
    }
    return answer(nlohmann::json());
  }
  if (command == "plugin:event|emit") {
    auto event = string_arg(json, "event", command);
    if (!event) {
      return answer(event.error());
    }
    (void)emit_to_all(*event, payload_of());
    return answer(nlohmann::json());
  }
  if (command == "plugin:event|emit_to") {
    auto event = string_arg(json, "event", command);
    if (!event) {
      return answer(event.error());
    }
    const auto target = json.contains("target") ? target_label(json.at("target")) : std::nullopt;
    if (!target) {
      return answer(
          Error{"invalid args `target` for command `" + command + "`: expected a window label"});
    }
    (void)send_event_to_window(*target, *event, payload_of());
    return answer(nlohmann::json());
  }
  if (command == "plugin:window|start_dragging" ||
      command == "plugin:window|internal_toggle_maximize") {
    if (!record->native) {
      return answer(Error{"the window is gone"});
    }
    auto done = command == "plugin:window|start_dragging" ? record->native->start_dragging()
                                                          : record->native->toggle_maximize();
    if (!done) {
      return answer(done.error());
    }
    return answer(nlohmann::json());
  }
  if (command == "plugin:app|name") {
    return answer(nlohmann::json(context_.config.product_name));
  }
  if (command == "plugin:app|version") {
    return answer(nlohmann::json(context_.config.version));
  }
  if (command == "plugin:app|identifier") {
    return answer(nlohmann::json(context_.config.identifier));
  }
  answer(Error{"the command " + command + " is not available in this application"});
}

}  // namespace shell::detail
