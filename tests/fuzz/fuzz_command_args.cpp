// Fuzzes command arguments as a page sends them: JSON text read the way the page bridge reads
// it, or a raw bytes payload, then every argument reader the commands use. Each read gives the
// value or an error in the documented form, and every call is answered exactly once.
//
// Input: one flag byte (1: a bytes payload), then the payload: JSON text or the bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_input.h"
#include "shell/invocation.h"

namespace {

struct Answers {
  int count = 0;
};

class CountingSink final : public shell::ReplySink {
 public:
  explicit CountingSink(Answers& answers) : answers_(&answers) {}
  void resolve(nlohmann::json value) override {
    (void)value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    ++answers_->count;
  }
  void reject(std::string text) override {
    fuzz::check(!text.empty(), "a rejection without a text");
    ++answers_->count;
  }

 private:
  Answers* answers_;
};

constexpr std::string_view kCommand = "fuzzed_command";

void check_error(const shell::Error& error, std::string_view key) {
  const std::string expected_start =
      "invalid args `" + std::string(key) + "` for command `" + std::string(kCommand) + "`: ";
  fuzz::check(error.text.rfind(expected_start, 0) == 0,
              "a malformed argument error: " + error.text);
}

// The member `key` of the JSON payload, or null when there is none.
const nlohmann::json* member(const shell::Invocation& call, std::string_view key) {
  if (call.has_bytes() || !call.args().is_object()) {
    return nullptr;
  }
  const auto it = call.args().find(key);
  return it == call.args().end() ? nullptr : &*it;
}

void read_every_argument(const shell::Invocation& call) {
  for (const std::string_view key :
       {"signedIn", "path", "section", "mode", "url", "theme", "pdf", "jobName", "action", ""}) {
    const nlohmann::json* given = member(call, key);

    const auto text = call.read_string(key);
    fuzz::check(text.ok() == (given != nullptr && given->is_string()),
                "read_string disagrees with the payload");
    if (text) {
      fuzz::check(*text == given->get<std::string>(), "read_string changed the text");
    } else {
      check_error(text.error(), key);
    }

    const auto flag = call.read_bool(key);
    fuzz::check(flag.ok() == (given != nullptr && given->is_boolean()),
                "read_bool disagrees with the payload");
    if (!flag) {
      check_error(flag.error(), key);
    }

    const auto optional = call.read_optional_string(key);
    if (optional) {
      fuzz::check(optional->has_value() == (given != nullptr && given->is_string()),
                  "read_optional_string disagrees with the payload");
    } else {
      check_error(optional.error(), key);
      fuzz::check(call.has_bytes() || (given != nullptr && !given->is_null()),
                  "read_optional_string refused a missing or null argument");
    }

    const auto value = call.read_value(key);
    fuzz::check(value.ok() == (given != nullptr), "read_value disagrees with the payload");
    if (!value) {
      check_error(value.error(), key);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const bool bytes = (input.byte() & 1) != 0;
  const std::string_view body = input.rest();

  shell::Payload payload;
  if (bytes) {
    payload = std::vector<std::uint8_t>(body.begin(), body.end());
  } else {
    auto args = nlohmann::json::parse(body, nullptr, false);
    if (args.is_discarded()) {
      return 0;  // the bridge refuses the call before any command sees it
    }
    payload = std::move(args);
  }

  Answers answers;
  {
    shell::Invocation call(std::string(kCommand), std::move(payload), "main", "pellora://app/",
                           shell::Window{}, std::make_unique<CountingSink>(answers));
    fuzz::check(call.has_bytes() == bytes, "the payload kind changed");
    read_every_argument(call);
    fuzz::check(!call.calling_window().ok(), "a call without a window has a caller");
    const shell::Invocation copy = call;
    if ((size & 1) != 0) {
      fuzz::check(copy.resolve(call.args()), "the first answer was not taken");
      fuzz::check(!call.reject("late"), "a second answer was taken");
    }
  }
  fuzz::check(answers.count == 1, "the call was not answered exactly once");
  return 0;
}
