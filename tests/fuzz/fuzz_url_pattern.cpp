// Fuzzes URL patterns: a pattern from a constructor string (with or without a base URL) or from
// an init dictionary, with or without ignoreCase, then test and exec on a second input. Every
// failure must be a value, and test and exec must agree on every input.
//
// Input: one flag byte, then NUL-separated texts.
//   flag 1   ignoreCase
//   flag 2   the pattern is an init dictionary, else a constructor string
//   flag 4   a base URL text follows the constructor string
//   flag 8   the input is an init dictionary, else a URL text
//   flag 16  a base URL text follows the input URL text
// An init dictionary is a run of texts "<key>=<value>" ended by an empty text, the keys being
// protocol username password hostname port pathname search hash baseURL.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "shell/url_pattern.h"

namespace {

void set_member(shell::UrlPatternInit& init, std::string_view key, std::string_view value) {
  struct Member {
    std::string_view key;
    std::optional<std::string> shell::UrlPatternInit::*field;
  };
  static constexpr Member kMembers[] = {
      {"protocol", &shell::UrlPatternInit::protocol},
      {"username", &shell::UrlPatternInit::username},
      {"password", &shell::UrlPatternInit::password},
      {"hostname", &shell::UrlPatternInit::hostname},
      {"port", &shell::UrlPatternInit::port},
      {"pathname", &shell::UrlPatternInit::pathname},
      {"search", &shell::UrlPatternInit::search},
      {"hash", &shell::UrlPatternInit::hash},
      {"baseURL", &shell::UrlPatternInit::base_url},
  };
  for (const auto& member : kMembers) {
    if (member.key == key) {
      init.*member.field = std::string(value);
      return;
    }
  }
}

shell::UrlPatternInit read_init(fuzz::Input& input) {
  shell::UrlPatternInit init;
  while (!input.empty()) {
    const std::string_view item = input.text();
    if (item.empty()) {
      break;
    }
    const auto equals = item.find('=');
    if (equals != std::string_view::npos) {
      set_member(init, item.substr(0, equals), item.substr(equals + 1));
    }
  }
  return init;
}

template <typename Subject>
void check_match(const shell::UrlPattern& pattern, const Subject& subject,
                 std::optional<std::string_view> base) {
  const auto tested = pattern.test(subject, base);
  const auto executed = pattern.exec(subject, base);
  fuzz::check(tested.ok() == executed.ok(), "test and exec disagree on failing");
  if (!tested) {
    fuzz::check(tested.error().text.rfind("TypeError: ", 0) == 0,
                "a failing match is not a TypeError: " + tested.error().text);
    return;
  }
  fuzz::check(*tested == executed->has_value(), "test and exec disagree on matching");
  if (executed->has_value()) {
    const shell::UrlPatternResult& result = **executed;
    fuzz::check(!result.inputs.empty(), "a match without its inputs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t flags = input.byte();
  const shell::UrlPatternOptions options{.ignore_case = (flags & 1) != 0};

  shell::Result<shell::UrlPattern> pattern = shell::Error{"unset"};
  if ((flags & 2) != 0) {
    pattern = shell::UrlPattern::create(read_init(input), options);
  } else {
    const std::string pattern_text(input.text());
    std::optional<std::string> base;
    if ((flags & 4) != 0) {
      base = std::string(input.text());
    }
    pattern = shell::UrlPattern::create(pattern_text, base, options);
  }
  if (!pattern) {
    return 0;
  }
  // The normalised components compile again or fail with a value. Neither is certain: a
  // hostname pattern "\[" normalises to "[", which is no hostname, and a port "80 " with
  // "http" to "80", which then counts as the default port and becomes empty.
  const shell::UrlPatternInit again{.protocol = pattern->protocol(),
                                    .username = pattern->username(),
                                    .password = pattern->password(),
                                    .hostname = pattern->hostname(),
                                    .port = pattern->port(),
                                    .pathname = pattern->pathname(),
                                    .search = pattern->search(),
                                    .hash = pattern->hash()};
  if (auto recompiled = shell::UrlPattern::create(again, options); !recompiled) {
    fuzz::check(!recompiled.error().text.empty(), "a pattern failed without a reason");
  }

  if ((flags & 8) != 0) {
    const shell::UrlPatternInit subject = read_init(input);
    check_match(*pattern, subject, std::nullopt);
  } else {
    const std::string subject(input.text());
    std::optional<std::string> base;
    if ((flags & 16) != 0) {
      base = std::string(input.text());
    }
    check_match(*pattern, std::string_view(subject), base);
  }
  return 0;
}
