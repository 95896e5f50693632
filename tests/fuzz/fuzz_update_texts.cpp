// Fuzzes the texts of an update: release-notes clean-up, semantic versions and the update-state
// JSON the update page reads.
//
// Input: texts separated by NUL bytes: the release notes, a version, a second version, then a
// failure reason and its detail; one more byte picks the phase and two give the byte counts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_input.h"
#include "shell/semver.h"
#include "shell/utf8.h"
#include "updates/release_notes.h"
#include "updates/update_state.h"

namespace {

bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

void check_release_notes(std::string_view notes) {
  const std::string cleaned = pellora::clean_release_notes(notes);
  fuzz::check(shell::is_valid_utf8(cleaned), "cleaned notes are not UTF-8");
  const auto values = shell::decode_utf8(cleaned);
  const bool shortened = !values.empty() && values.back() == U'\u2026';
  fuzz::check(values.size() <= pellora::kReleaseNotesMaxCharacters + (shortened ? 1 : 0),
              "cleaned notes are too long");
  std::size_t lines = values.empty() ? 0 : 1;
  bool line_empty = true;
  bool previous_line_empty = false;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const char32_t c = values[i];
    fuzz::check(c == U'\n' || !is_control(c), "a control character in cleaned notes");
    if (c == U'\n') {
      fuzz::check(line_empty || !shell::is_unicode_white_space(values[i - 1]),
                  "a line of cleaned notes ends in white space");
      fuzz::check(!(line_empty && (previous_line_empty || lines == 1)),
                  "blank lines are not collapsed");
      previous_line_empty = line_empty;
      line_empty = true;
      ++lines;
    } else {
      line_empty = false;
    }
  }
  fuzz::check(values.empty() || !shell::is_unicode_white_space(values.back()),
              "cleaned notes end in white space");
  fuzz::check(lines <= pellora::kReleaseNotesMaxLines, "cleaned notes have too many lines");
  fuzz::check(pellora::clean_release_notes(cleaned) == cleaned || shortened,
              "cleaning cleaned notes changes them");
}

void check_versions(std::string_view first, std::string_view second) {
  const auto a = shell::Version::parse(first);
  if (a) {
    fuzz::check(a->to_string() == first, "a parsed version does not print as its text");
    const auto again = shell::Version::parse(a->to_string());
    fuzz::check(again.ok() && *again == *a, "a printed version does not parse as itself");
  }
  const auto b = shell::Version::parse(second);
  if (a && b) {
    const auto forward = *a <=> *b;
    const auto backward = *b <=> *a;
    fuzz::check(forward == 0 ? backward == 0 : (forward < 0) == (backward > 0),
                "precedence is not antisymmetric");
    const bool same_core_and_pre = a->major() == b->major() && a->minor() == b->minor() &&
                                   a->patch() == b->patch() && a->pre_release() == b->pre_release();
    fuzz::check((forward == 0) == same_core_and_pre, "precedence does not ignore only builds");
  }
}

void check_update_state(fuzz::Input& input) {
  const std::string version(input.text());
  const std::string reason(input.text());
  const std::string detail(input.text());
  const std::uint8_t pick = input.byte();
  const std::uint64_t received = input.u16();
  const std::uint64_t total = input.u16();
  pellora::UpdatePhase phase;
  switch (pick % 5) {
    case 0:
      phase = pellora::UpdateDownloading{received, std::nullopt};
      break;
    case 1:
      phase = pellora::UpdateDownloading{received, total};
      break;
    case 2:
      phase = pellora::UpdateInstalling{};
      break;
    case 3:
      phase = pellora::UpdateRestarting{};
      break;
    default:
      phase = pellora::UpdateFailed{reason, detail};
      break;
  }
  const pellora::UpdateState state{version, phase};
  const nlohmann::json json = pellora::update_state_json(state);
  // The page receives the text as the bridge writes it, invalid UTF-8 replaced.
  const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto read = nlohmann::json::parse(text, nullptr, false);
  fuzz::check(read.is_object(), "the update state is not a JSON object");
  fuzz::check(!shell::is_valid_utf8(version) || read.at("version") == version,
              "the version did not arrive");
  fuzz::check(read.at("phase").is_string(), "the phase is not a text");
  if (std::holds_alternative<pellora::UpdateFailed>(phase)) {
    fuzz::check(read.at("phase") == "failed", "a failure is not named failed");
    fuzz::check(read.contains("reason") && read.contains("detail"), "a failure without texts");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  check_release_notes(input.text());
  const std::string_view first = input.text();
  const std::string_view second = input.text();
  check_versions(first, second);
  check_update_state(input);
  return 0;
}
