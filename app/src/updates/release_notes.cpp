#include "updates/release_notes.h"

#include <optional>
#include <utility>
#include <vector>

#include "shell/utf8.h"

namespace pellora {
namespace {

using Text = std::vector<char32_t>;

bool is_removed_control(char32_t c) {
  return c != U'\n' && (c <= 0x1F || (c >= 0x7F && c <= 0x9F));
}

void trim_end(Text& text) {
  while (!text.empty() && shell::is_unicode_white_space(text.back())) {
    text.pop_back();
  }
}

// Line ends made "\n" and control characters other than "\n" dropped.
Text normalized(std::string_view notes) {
  const Text decoded = shell::decode_utf8(notes, shell::Utf8Replacement::each_byte);
  Text result;
  result.reserve(decoded.size());
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    char32_t c = decoded[i];
    if (c == U'\r') {
      if (i + 1 < decoded.size() && decoded[i + 1] == U'\n') {
        continue;  // the "\n" that follows stands for the pair
      }
      c = U'\n';
    }
    if (!is_removed_control(c)) {
      result.push_back(c);
    }
  }
  return result;
}

// The lines of `text`, each without its trailing white space; a final line end starts no line.
std::vector<Text> trimmed_lines(const Text& text) {
  std::vector<Text> lines;
  Text line;
  for (const char32_t c : text) {
    if (c == U'\n') {
      trim_end(line);
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) {
    trim_end(line);
    lines.push_back(std::move(line));
  }
  return lines;
}

// Leading blank lines dropped, runs of blank lines made one, trailing blank lines dropped.
std::vector<Text> collapsed(std::vector<Text> lines) {
  std::vector<Text> kept;
  for (auto& line : lines) {
    if (line.empty() && (kept.empty() || kept.back().empty())) {
      continue;
    }
    kept.push_back(std::move(line));
  }
  while (!kept.empty() && kept.back().empty()) {
    kept.pop_back();
  }
  return kept;
}

std::size_t utf8_length(char32_t c) {
  if (c < 0x80) {
    return 1;
  }
  if (c < 0x800) {
    return 2;
  }
  return c < 0x10000 ? 3 : 4;
}

// Cuts `text` just before its last white space when that character starts past the middle of
// the text, counted in UTF-8 bytes, so that a shortened text does not end in half a word.
void cut_before_last_white_space(Text& text) {
  std::size_t total_bytes = 0;
  for (const char32_t c : text) {
    total_bytes += utf8_length(c);
  }
  std::size_t offset = 0;
  std::optional<std::pair<std::size_t, std::size_t>> last;  // index, byte offset
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (shell::is_unicode_white_space(text[i])) {
      last = std::pair{i, offset};
    }
    offset += utf8_length(text[i]);
  }
  if (last && last->second > total_bytes / 2) {
    text.resize(last->first);
  }
}

}  // namespace

std::string clean_release_notes(std::string_view notes) {
  std::vector<Text> lines = collapsed(trimmed_lines(normalized(notes)));
  bool shortened = false;
  if (lines.size() > kReleaseNotesMaxLines) {
    lines.resize(kReleaseNotesMaxLines);
    shortened = true;
  }
  Text text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      text.push_back(U'\n');
    }
    text.insert(text.end(), lines[i].begin(), lines[i].end());
  }
  if (text.size() > kReleaseNotesMaxCharacters) {
    text.resize(kReleaseNotesMaxCharacters);
    shortened = true;
    cut_before_last_white_space(text);
  }
  trim_end(text);
  if (shortened) {
    text.push_back(U'\u2026');
  }
  return shell::encode_utf8(text);
}

}  // namespace pellora
