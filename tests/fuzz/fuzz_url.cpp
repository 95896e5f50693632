// Fuzzes the URL parser: any input parses or fails without reading out of bounds, and a parsed
// address always reads back as itself, alone and against a fixed base.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/url.h"

namespace {

void check_round_trip(const shell::Url& url) {
  const std::string href = url.href();
  auto again = shell::Url::parse(href);
  if (!again) {
    std::fprintf(stderr, "serialisation does not parse again: %s\n", href.c_str());
    std::abort();
  }
  if (again->href() != href) {
    std::fprintf(stderr, "serialisation changes when parsed again: %s -> %s\n", href.c_str(),
                 again->href().c_str());
    std::abort();
  }
  // The getters and the origin must work on every parsed address.
  (void)url.origin();
  (void)url.host();
  (void)url.pathname();
  (void)url.search();
  (void)url.hash();
}

const shell::Url& fixed_base() {
  static const shell::Url base = *shell::Url::parse("https://user:pass@example.com:8080/a/b/c?q#f");
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = shell::Url::parse(input)) {
    check_round_trip(*url);
  }
  if (auto url = shell::Url::parse(input, &fixed_base())) {
    check_round_trip(*url);
  }
  return 0;
}
