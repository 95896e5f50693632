#include "commands/program_output_text.h"

#include "shell/utf8.h"

namespace pellora {

std::string decode_utf8_lossy(std::string_view bytes) {
  return shell::to_valid_utf8(bytes, shell::Utf8Replacement::maximal_subpart);
}

std::string_view trim_white_space(std::string_view text) {
  return shell::trim_unicode_white_space(text);
}

std::string program_output_text(std::string_view bytes) {
  return std::string(trim_white_space(decode_utf8_lossy(bytes)));
}

}  // namespace pellora
