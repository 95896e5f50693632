// UTF-8 checking and decoding with replacement, as the URL parser reads its input: each maximal
// subpart of an ill-formed sequence becomes one U+FFFD.

#include <string>
#include <string_view>

#include "shell/utf8.h"
#include "url_internal.h"

namespace shell::url_detail {

bool is_valid_utf8(std::string_view text) {
  return shell::is_valid_utf8(text);
}

void append_utf8_with_replacement(std::string_view text, std::string& out) {
  shell::append_valid_utf8(out, text, Utf8Replacement::maximal_subpart);
}

}  // namespace shell::url_detail
