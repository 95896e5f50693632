// The basic URL parser: a state machine over the input bytes.
//
// The input is valid UTF-8 (invalid sequences are replaced by U+FFFD first). Every character the
// machine looks at is ASCII, and a non-ASCII character is only ever copied or percent-encoded as
// a whole, so walking bytes gives the same result as walking code points. States that loop on
// themselves consume whole runs of ordinary characters at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/url.h"
#include "shell/url_parser.h"
#include "url_internal.h"

namespace shell {
namespace {

using url_detail::append_encoded;
using url_detail::ascii_lower;
using url_detail::is_ascii_alpha;
using url_detail::is_ascii_alphanumeric;
using url_detail::is_ascii_digit;

// No byte has this value, so the states can treat the end of the input as one more character.
constexpr int kEof = -1;

bool is_c0_control_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

// Decodes invalid UTF-8 with replacement, trims C0 controls and spaces at both ends (only for a
// fresh parse) and removes tabs and newlines. Returns a view of `raw` when nothing changes.
std::string_view prepare_input(std::string_view raw, bool trim, std::string& storage) {
  // One scan finds whether anything needs doing, eight bytes at a time: a byte at or above
  // 0x80 (possibly invalid UTF-8) or below 0x20 (possibly a tab or newline).
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
  std::uint64_t high_or_control = 0;
  std::size_t i = 0;
  for (; i + 8 <= raw.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, raw.data() + i, sizeof word);
    // For a byte below 0x20 the subtraction sets bit 7, and so does the complement, which marks
    // it; 'a' gives 0x41 and stays unmarked. A borrow may also mark the neighbouring byte, but
    // only when a real hit is already there, and the exact scan below decides.
    high_or_control |= word | ((word - kSpaces) & ~word);
  }
  for (; i < raw.size(); ++i) {
    const auto byte = static_cast<unsigned char>(raw[i]);
    high_or_control |= byte | (byte < 0x20 ? 0x80U : 0U);
  }
  bool has_non_ascii = false;
  bool has_tab_or_newline = false;
  if ((high_or_control & kHigh) != 0) {
    for (const char c : raw) {
      has_non_ascii = has_non_ascii || static_cast<unsigned char>(c) >= 0x80;
      has_tab_or_newline = has_tab_or_newline || url_detail::is_ascii_tab_or_newline(c);
    }
  }
  std::string_view input = raw;
  // Replacement comes before tabs and newlines are removed, so bytes that were apart in the raw
  // input cannot join into a valid sequence.
  if (has_non_ascii && !url_detail::is_valid_utf8(input)) {
    url_detail::append_utf8_with_replacement(input, storage);
    input = storage;
  }
  if (trim) {
    while (!input.empty() && is_c0_control_or_space(input.front())) {
      input.remove_prefix(1);
    }
    while (!input.empty() && is_c0_control_or_space(input.back())) {
      input.remove_suffix(1);
    }
  }
  if (has_tab_or_newline) {
    // The input may already be a view of storage, so the cleaned text is built apart and then
    // moved in. The view has to be taken again after the move.
    std::string cleaned;
    cleaned.reserve(input.size());
    for (const char c : input) {
      if (!url_detail::is_ascii_tab_or_newline(c)) {
        cleaned.push_back(c);
      }
    }
    storage = std::move(cleaned);
    input = storage;
  }
  return input;
}

bool is_scheme_char(char c) {
  return is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.';
}

// Characters that end a run in the states that loop over many characters.
constexpr std::uint8_t kSlash = 1;         // '/'
constexpr std::uint8_t kBackslash = 2;     // '\', a slash in special URLs
constexpr std::uint8_t kQuestion = 4;      // '?'
constexpr std::uint8_t kHash = 8;          // '#'
constexpr std::uint8_t kColon = 16;        // ':'
constexpr std::uint8_t kBracket = 32;      // '[' or ']'
constexpr std::uint8_t kPathEncoded = 64;  // in the path percent-encode set
constexpr std::uint8_t kAt = 128;          // '@'

// The Path state encodes by this table and not through append_encoded, so the characters listed
// here must agree with the Path set in percent_encoding.cpp. One byte can have several classes:
// '?' and '#' are both delimiters and encoded characters.
constexpr std::array<std::uint8_t, 256> make_class_table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const bool encoded = byte < 0x20 || byte >= 0x7F || byte == ' ' || byte == '"' || byte == '#' ||
                         byte == '<' || byte == '>' || byte == '?' || byte == '^' || byte == '`' ||
                         byte == '{' || byte == '}';
    table[byte] = encoded ? kPathEncoded : 0;
  }
  table['/'] |= kSlash;
  table['\\'] |= kBackslash;
  table['?'] |= kQuestion;
  table['#'] |= kHash;
  table[':'] |= kColon;
  table['['] |= kBracket;
  table[']'] |= kBracket;
  table['@'] |= kAt;
  return table;
}

constexpr std::array<std::uint8_t, 256> kClass = make_class_table();

// The end of the run starting at `from`: the first character whose class is in `stop`.
std::size_t find_class(std::string_view input, std::size_t from, std::uint8_t stop) {
  // The character at the start position is tested too. When nothing stops the run the result is
  // input.size(), so callers compare it with the size before reading there.
  auto stops = [&input, stop](std::size_t i) {
    return (kClass[static_cast<unsigned char>(input[i])] & stop) != 0;
  };
  std::size_t i = from;
  for (; i + 4 <= input.size(); i += 4) {
    if (stops(i)) {
      return i;
    }
    if (stops(i + 1)) {
      return i + 1;
    }
    if (stops(i + 2)) {
      return i + 2;
    }
    if (stops(i + 3)) {
      return i + 3;
    }
  }
  while (i < input.size() && !stops(i)) {
    ++i;
  }
  return i;
}

// '%' is not in the path set, so an escaped dot reaches this test as it was typed and counts as a
// dot.
bool is_single_dot_segment(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E'));
}

bool is_double_dot_segment(std::string_view s) {
  auto is_dot = [](std::string_view part) { return part == "." || is_single_dot_segment(part); };
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      // Four characters can be ".%2e" or "%2e.", so both ways of splitting are tried. Six can only
      // be two escaped dots.
      return (is_dot(s.substr(0, 1)) && is_dot(s.substr(1))) ||
             (is_dot(s.substr(0, 3)) && is_dot(s.substr(3)));
    case 6:
      return is_dot(s.substr(0, 3)) && is_dot(s.substr(3));
    default:
      return false;
  }
}

}  // namespace

// Removes the last segment, except that a file path consisting of just a drive letter keeps it:
// "/C:/.." ends as "/C:/". An empty path is left alone, so ".." above the root has no effect.
void UrlParser::shorten_path(Url& url) {
  auto& path = url.path_;
  if (url.scheme_ == "file" && path.size() == 1 &&
      url_detail::is_normalized_windows_drive_letter(path[0])) {
    return;
  }
  if (!path.empty()) {
    path.pop_back();
  }
}

// Each turn of the loop gives one character, or the end of input, to the current state. Fields of
// url are written as soon as they are known, so an error can leave the record partly filled.
Result<void> UrlParser::run(std::string_view raw_input, const Url* base, Url& url,
                            std::optional<UrlParserState> state_override) {
  using State = UrlParserState;
  const bool has_override = state_override.has_value();
  std::string storage;
  // The view may point into storage, which therefore has to live as long as the whole parse.
  const std::string_view input = prepare_input(raw_input, !has_override, storage);
  const std::size_t n = input.size();

  State state = has_override ? *state_override : State::SchemeStart;
  // Shared by the scheme, port, file host and path states, which append to it. A state has to
  // clear it before handing over, except where the text is passed on deliberately, as FileHost
  // does with a drive letter.
  std::string buffer;
  // Offset 0 is a possible host start, since an override can begin in the host state, so the mark
  // for none is npos.
  constexpr std::size_t kNoHost = std::string_view::npos;
  std::size_t host_start = kNoHost;  // start of the host being read; none yet
  bool inside_brackets = false;
  bool special = url.is_special();
  bool is_file = url.scheme_ == "file";
  std::size_t pointer = 0;

  auto next_is = [&input, n, &pointer](char expected) {
    return pointer + 1 < n && input[pointer + 1] == expected;
  };
  // The two flags cache facts about the scheme. A scheme assigned without this lambda would leave
  // them stale, and later states would then misjudge '\' and the file rules.
  auto set_scheme = [&url, &special, &is_file](std::string_view scheme) {
    url.scheme_.assign(scheme);
    special = url_detail::is_special_scheme(url.scheme_);
    is_file = url.scheme_ == "file";
  };
  // Run ends: the authority and host end at '/', '?', '#' (and '' when special).
  const auto authority_end = static_cast<std::uint8_t>(kSlash | kQuestion | kHash);
  // Dereferences base without a test, so a state must have ruled out null before calling it.
  auto copy_authority = [&url, base] {
    url.username_ = base->username_;
    url.password_ = base->password_;
    url.host_ = base->host_;
    url.port_ = base->port_;
  };

  for (;;) {
    // The cast keeps bytes from 0x80 up positive. On a platform with signed char, 0xFF would
    // otherwise equal kEof and end the parse early.
    const int c = pointer < n ? static_cast<unsigned char>(input[pointer]) : kEof;
    // Cleared by a state that decreases the pointer: the same character is looked at again.
    bool advance = true;

    switch (state) {
      case State::SchemeStart:
        if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
          state = State::Scheme;
        } else if (!has_override) {
          // The input has no scheme, so NoScheme looks at this same character as the start of a
          // relative address.
          state = State::NoScheme;
          advance = false;
        } else {
          return Error{"the scheme does not start with a letter"};
        }
        break;

      case State::Scheme:
        if (c != kEof && is_scheme_char(static_cast<char>(c))) {
          std::size_t end = pointer;
          while (end < n && is_scheme_char(input[end])) {
            buffer.push_back(ascii_lower(input[end]));
            ++end;
          }
          // States that consume a run leave the pointer on its last character, because the end of
          // the loop steps past it.
          pointer = end - 1;
        } else if (c == ':') {
          if (has_override) {
            const bool buffer_special = url_detail::is_special_scheme(buffer);
            // An override cannot switch between special and other schemes, such as "http" to
            // "foo". The call then succeeds and leaves the URL unchanged, as do the two tests
            // below.
            if (special != buffer_special) {
              return {};
            }
            // A file URL has no credentials or port, so a URL that has either keeps its old
            // scheme.
            if ((url.has_credentials() || url.port_.has_value()) && buffer == "file") {
              return {};
            }
            // A file URL may have an empty host, which the other special schemes do not accept.
            if (is_file && url.host_.has_value() && url.host_->empty()) {
              return {};
            }
          }
          set_scheme(buffer);
          if (has_override) {
            if (url.port_.has_value() && url.port_ == default_port(url.scheme_)) {
              url.port_.reset();
            }
            return {};
          }
          buffer.clear();
          // File is tested before the other special schemes because it has states of its own, and
          // it uses base only if that is a file URL too.
          if (is_file) {
            state = State::File;
          } else if (special && base != nullptr && base->scheme_ == url.scheme_) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (next_is('/')) {
            state = State::PathOrAuthority;
            // Moves onto the first '/', and the end of the loop steps past it, so PathOrAuthority
            // sees the character after that slash.
            ++pointer;
          } else {
            // With no slash after the colon, as in "mailto:a", the rest is one opaque string kept
            // in path_[0], which has to exist before OpaquePath appends to it.
            url.opaque_path_ = true;
            url.path_.assign(1, std::string());
            state = State::OpaquePath;
          }
        } else if (!has_override) {
          buffer.clear();
          state = State::NoScheme;
          // What looked like a scheme had no colon, as with "a/b", so the input is read again from
          // the start as a relative address.
          pointer = 0;
          advance = false;
        } else {
          return Error{"the scheme contains an invalid character"};
        }
        break;

      case State::NoScheme:
        // A base with an opaque path has no segments to resolve against, so only a fragment can be
        // applied to it.
        if (base == nullptr || (base->opaque_path_ && c != '#')) {
          return Error{"a relative address needs a base address with a hierarchical path"};
        }
        if (base->opaque_path_ && c == '#') {
          set_scheme(base->scheme_);
          // Path and query are kept whole: "#x" against "mailto:a?b" gives "mailto:a?b#x".
          url.path_ = base->path_;
          url.opaque_path_ = true;
          url.query_ = base->query_;
          url.fragment_.emplace();
          state = State::Fragment;
        } else if (base->scheme_ != "file") {
          state = State::Relative;
          advance = false;
        } else {
          state = State::File;
          advance = false;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && next_is('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          // A repeated scheme without two slashes is ignored: "http:c" against an http base is
          // resolved just like "c".
          state = State::Relative;
          advance = false;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          advance = false;
        }
        break;

      case State::Relative:
        if (base == nullptr) {
          return Error{"a relative address needs a base address"};
        }
        set_scheme(base->scheme_);
        if (c == '/' || (special && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          // Starts from a copy of everything in base but the fragment. At the end of input nothing
          // more changes, so an empty input gives the base address without its fragment.
          copy_authority();
          url.path_ = base->path_;
          url.opaque_path_ = base->opaque_path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::Fragment;
          } else if (c != kEof) {
            // A new path drops the query and the last segment of base: "c" against "/a/b?q" gives
            // "/a/c".
            url.query_.reset();
            if (!url.opaque_path_) {
              shorten_path(url);
            }
            state = State::Path;
            advance = false;
          }
        }
        break;

      case State::RelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          if (base == nullptr) {
            return Error{"a relative address needs a base address"};
          }
          // Only the authority comes from base here. The path of url is still empty, so "/x"
          // replaces the whole path.
          copy_authority();
          state = State::Path;
          advance = false;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (c == '/' && next_is('/')) {
          // Two slashes are usual but not required. "http:h" and "http:/h" go on to the same state
          // without an error, and that state skips any further slashes.
          ++pointer;
        } else {
          advance = false;
        }
        state = State::SpecialAuthorityIgnoreSlashes;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          advance = false;
        }
        break;

      case State::Authority: {
        const auto authority_stop =
            static_cast<std::uint8_t>(authority_end | (special ? kBackslash : 0));
        if (!has_override) {
          // The common case in one step: a host with no user info, port or brackets is the
          // whole authority, handled as the host state would handle it.
          const std::size_t first = find_class(
              input, pointer, static_cast<std::uint8_t>(authority_stop | kColon | kBracket | kAt));
          // If the first character of interest ends the authority, there is no user info, port or
          // bracket before it. Otherwise nothing has been consumed, and the general code below
          // scans again from the same pointer.
          if (first >= n || (kClass[static_cast<unsigned char>(input[first])] & authority_stop)) {
            if (special && first == pointer) {
              return Error{"the address has no host"};
            }
            auto host =
                url_detail::parse_host_utf8(input.substr(pointer, first - pointer), !special);
            if (!host) {
              return host.error();
            }
            url.host_ = std::move(*host);
            pointer = first;
            state = State::PathStart;
            advance = false;
            break;
          }
        }
        // The authority runs to the first '/', '?', '#' (or '\' when special). Everything before
        // its last '@' is user info; the first ':' in it separates username from password.
        const std::size_t end = find_class(input, pointer, authority_stop);
        // Searching from the right lets user info contain '@': in "a@b@h" the host is "h" and the
        // username is stored as "a%40b".
        const std::size_t at = input.substr(pointer, end - pointer).rfind('@');
        if (at != std::string_view::npos) {
          const std::size_t last_at = pointer + at;
          bool password_token_seen = false;
          for (std::size_t i = pointer; i < last_at; ++i) {
            const char ch = input[i];
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            // Only the first ':' is dropped as the separator, so "u:p:q@h" stores the password
            // "p%3Aq". Going byte by byte does not harm longer characters, since each of their
            // bytes is encoded anyway.
            append_encoded(input.substr(i, 1), PercentEncodeSet::Userinfo,
                           password_token_seen ? url.password_ : url.username_);
          }
          // A host must follow the '@', even for schemes that otherwise accept an empty host.
          if (last_at + 1 == end) {
            return Error{"the address has credentials but no host"};
          }
          pointer = last_at + 1;
        }
        state = State::Host;
        advance = false;
        break;
      }

      case State::Host:
      case State::Hostname:
        // The host is one run of the input, from host_start up to the current character.
        if (has_override && is_file) {
          // A file URL takes an empty host and no port, so a host override is passed to the state
          // with those rules.
          state = State::FileHost;
          advance = false;
        } else if (c == ':' && !inside_brackets) {
          if (host_start == kNoHost) {
            return Error{"the address has a port but no host"};
          }
          if (has_override && *state_override == State::Hostname) {
            return Error{"a host name cannot have a port"};
          }
          auto host =
              url_detail::parse_host_utf8(input.substr(host_start, pointer - host_start), !special);
          if (!host) {
            return host.error();
          }
          // With a Host override the new host is already stored when the Port state runs, so an
          // error there does not undo it.
          url.host_ = std::move(*host);
          host_start = kNoHost;
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          advance = false;
          if (special && host_start == kNoHost) {
            return Error{"the address has no host"};
          }
          // Credentials and a port mean nothing without a host, so an override may not empty it
          // while either is set.
          if (has_override && host_start == kNoHost &&
              (url.has_credentials() || url.port_.has_value())) {
            return Error{"the host cannot be removed while credentials or a port remain"};
          }
          const std::string_view host_text = host_start == kNoHost
                                                 ? std::string_view()
                                                 : input.substr(host_start, pointer - host_start);
          auto host = url_detail::parse_host_utf8(host_text, !special);
          if (!host) {
            return host.error();
          }
          url.host_ = std::move(*host);
          host_start = kNoHost;
          state = State::PathStart;
          if (has_override) {
            return {};
          }
        } else {
          if (host_start == kNoHost) {
            // Set on the first character only. The host text is later cut from the input with this
            // offset, so nothing is copied while scanning.
            host_start = pointer;
          }
          const auto stop = static_cast<std::uint8_t>(authority_end | kColon | kBracket |
                                                      (special ? kBackslash : 0));
          std::size_t end = pointer;
          while (true) {
            end = find_class(input, end, stop);
            if (end >= n) {
              break;
            }
            const char ch = input[end];
            if (ch == '[') {
              // Colons between brackets belong to the address. In "[::1]:80" the scan passes those
              // inside, and only the colon after ']' ends the run and starts the port.
              inside_brackets = true;
            } else if (ch == ']') {
              inside_brackets = false;
            } else if (ch != ':' || !inside_brackets) {
              break;
            }
            ++end;
          }
          pointer = end - 1;
        }
        break;

      case State::Port:
        if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\') ||
                   has_override) {
          if (!buffer.empty()) {
            unsigned long port = 0;
            for (const char digit : buffer) {
              port = port * 10 + static_cast<unsigned long>(digit - '0');
              // Testing after every digit stops long input before the sum can overflow, and
              // leading zeros do no harm.
              if (port > 65535) {
                return Error{"the port is out of range"};
              }
            }
            const auto port16 = static_cast<std::uint16_t>(port);
            if (default_port(url.scheme_) == port16) {
              url.port_.reset();
            } else {
              url.port_ = port16;
            }
            buffer.clear();
            if (has_override) {
              return {};
            }
          }
          if (has_override) {
            return Error{"the port is not a number"};
          }
          state = State::PathStart;
          advance = false;
        } else {
          return Error{"the port contains an invalid character"};
        }
        break;

      case State::File:
        set_scheme("file");
        // A file URL has a host that is present but empty until something else sets it.
        url.host_.emplace();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base != nullptr && base->scheme_ == "file") {
          url.host_ = base->host_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::Fragment;
          } else if (c != kEof) {
            url.query_.reset();
            // A relative address that begins with a drive letter, such as "D|/x", replaces the
            // whole base path and keeps only its host. Any other text replaces just the last
            // segment.
            if (!url_detail::starts_with_windows_drive_letter(input.substr(pointer))) {
              shorten_path(url);
            } else {
              url.path_.clear();
            }
            state = State::Path;
            advance = false;
          }
        } else {
          state = State::Path;
          advance = false;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base != nullptr && base->scheme_ == "file") {
            url.host_ = base->host_;
            if (!url_detail::starts_with_windows_drive_letter(input.substr(pointer)) &&
                !base->path_.empty() &&
                url_detail::is_normalized_windows_drive_letter(base->path_[0])) {
              url.path_.push_back(base->path_[0]);
            }
          }
          state = State::Path;
          advance = false;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          advance = false;
          if (!has_override && url_detail::is_windows_drive_letter(buffer)) {
            // The drive letter stays in the buffer and becomes the first path segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host_.emplace();
            if (has_override) {
              return {};
            }
            state = State::PathStart;
          } else {
            // In a fresh parse this URL is special, so the text is read as a domain, and an
            // escaped or numeric host is handled as it is for http.
            auto host = url_detail::parse_host_utf8(buffer, !special);
            if (!host) {
              return host.error();
            }
            if (*host == "localhost") {
              host->clear();
            }
            url.host_ = std::move(*host);
            if (has_override) {
              return {};
            }
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') {
            advance = false;
          }
        } else if (!has_override && c == '?') {
          url.query_.emplace();
          state = State::Query;
        } else if (!has_override && c == '#') {
          url.fragment_.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') {
            advance = false;
          }
        } else if (has_override && !url.host_.has_value()) {
          // Without a host, an empty path given by an override is stored as one empty segment and
          // not as no segments.
          url.path_.emplace_back();
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special && c == '\\') ||
            (!has_override && (c == '?' || c == '#'))) {
          const bool at_slash = c == '/' || (special && c == '\\');
          // The buffer holds one finished segment here. For "/a/b/.." the shortening leaves "a",
          // and as no slash follows, an empty segment is added and the result is "/a/". When a
          // slash does follow, the next segment supplies the ending.
          if (is_double_dot_segment(buffer)) {
            shorten_path(url);
            if (!at_slash) {
              url.path_.emplace_back();
            }
          } else if (is_single_dot_segment(buffer)) {
            if (!at_slash) {
              url.path_.emplace_back();
            }
          } else {
            // Only the first segment of a file path can be a drive letter, and "C|" is stored as
            // "C:" so that later tests for the normalized form recognise it.
            if (is_file && url.path_.empty() && url_detail::is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            if (url.path_.capacity() == 0) {
              url.path_.reserve(4);  // most paths have a few segments: one allocation
            }
            url.path_.push_back(std::move(buffer));
          }
          // After the move above the content of the buffer is unspecified, so clearing it is what
          // makes it fit for the next segment.
          buffer.clear();
          if (c == '?') {
            url.query_.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::Fragment;
          }
        } else {
          // One pass copies the segment, encoding what the path set holds, up to its end.
          const auto stop = static_cast<std::uint8_t>(kSlash | (special ? kBackslash : 0) |
                                                      (has_override ? 0 : kQuestion | kHash));
          std::size_t end = pointer;
          while (true) {
            const std::size_t next =
                find_class(input, end, static_cast<std::uint8_t>(stop | kPathEncoded));
            // The text up to the next stop or encoded character is copied at once. With an
            // override '?' and '#' are not stops, so they fall through to the encoding below and
            // become "%3F" and "%23".
            buffer.append(input.data() + end, next - end);
            end = next;
            if (end >= n || (kClass[static_cast<unsigned char>(input[end])] & stop) != 0) {
              break;
            }
            url_detail::append_percent_encoded_byte(static_cast<unsigned char>(input[end]), buffer);
            ++end;
          }
          pointer = end - 1;
        }
        break;

      case State::OpaquePath:
        // All the text goes into path_[0], so that element has to exist. The Scheme state creates
        // it in a fresh parse, and this covers entry by an override.
        if (!url.opaque_path_) {
          url.opaque_path_ = true;
          url.path_.assign(1, std::string());
        }
        if (c == '?') {
          url.query_.emplace();
          state = State::Query;
        } else if (c == '#') {
          url.fragment_.emplace();
          state = State::Fragment;
        } else if (c == ' ') {
          // A space before the query or fragment is encoded so that the path can never end in a
          // space that a later serialisation would lose.
          if (next_is('?') || next_is('#')) {
            // Only the last of several spaces is encoded: two spaces before '?' become a plain
            // space and "%20".
            url.path_[0].append("%20");
          } else {
            url.path_[0].push_back(' ');
          }
        } else if (c != kEof) {
          std::size_t end = pointer;
          // The run also ends at a space, so that each space reaches the branch above and can be
          // checked against the character after it.
          while (end < n && input[end] != '?' && input[end] != '#' && input[end] != ' ') {
            ++end;
          }
          append_encoded(input.substr(pointer, end - pointer), PercentEncodeSet::C0Control,
                         url.path_[0]);
          pointer = end - 1;
        }
        break;

      case State::Query:
        if (!url.query_.has_value()) {
          url.query_.emplace();
        }
        // With an override '#' does not end the query. It is encoded as "%23" with the rest of the
        // text.
        if ((!has_override && c == '#') || c == kEof) {
          if (c == '#') {
            url.fragment_.emplace();
            state = State::Fragment;
          }
        } else {
          std::size_t end = n;
          if (!has_override) {
            const std::size_t hash = input.find('#', pointer);
            end = hash == std::string_view::npos ? n : hash;
          }
          // The larger set for special URLs adds the apostrophe, which is written as "%27" there
          // and left plain in other queries.
          append_encoded(input.substr(pointer, end - pointer),
                         special ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query,
                         *url.query_);
          pointer = end - 1;
        }
        break;

      case State::Fragment:
        if (c != kEof) {
          if (!url.fragment_.has_value()) {
            url.fragment_.emplace();
          }
          // Nothing ends a fragment, so the rest of the input is taken in one step, and a further
          // '#' is kept as it is.
          append_encoded(input.substr(pointer), PercentEncodeSet::Fragment, *url.fragment_);
          pointer = n - 1;
        }
        break;
    }

    if (advance) {
      if (pointer >= n) {
        break;
      }
      ++pointer;
    }
  }
  return {};
}

Result<void> basic_url_parse_with_override(std::string_view input, Url& url,
                                           UrlParserState state_override) {
  // There is no base, as the override works on a record that already exists. The input is not
  // trimmed in this mode, but tabs and newlines are still removed.
  return UrlParser::run(input, nullptr, url, state_override);
}

}  // namespace shell
