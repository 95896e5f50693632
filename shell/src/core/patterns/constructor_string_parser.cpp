/*
 * Cuts a URL pattern string into its components by running a state machine over lexer tokens.
 * parse_constructor_string tokenizes the text and gives both to a ConstructorStringParser, whose
 * run loop looks at one token at a time and switches state at delimiters such as ":", "/", "?" and
 * "#". The text from component_start_ up to the current token is the component being read;
 * change_state stores it and moves on. Where only a later delimiter shows what the earlier text
 * was, the parser rewinds to component_start_ and reads the same tokens again in another state.
 */
#include "constructor_string_parser.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pattern_tokenizer.h"
#include "url_canonicalize.h"
#include "url_pattern_component.h"
#include "utf8_decode.h"

namespace shell::patterns {
namespace {

// Init and Authority are look-ahead states: they scan for a delimiter that tells how to read the
// text, then rewind. They and Done have no component of their own.
enum class State {
  Init,
  Protocol,
  Authority,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash,
  Done
};

class ConstructorStringParser {
 public:
  ConstructorStringParser(std::u32string input, std::vector<Token> tokens)
      : input_(std::move(input)), tokens_(std::move(tokens)) {}

  Result<UrlPatternInit> run() {
    while (token_index_ < tokens_.size()) {
      // Reset for each token. change_state and rewind set it to 0 because they have already placed
      // token_index_, and adding 1 would skip the first token of the new state.
      token_increment_ = 1;
      // Tested before the group checks, so the end of input is handled even when a "{" was never
      // closed.
      if (tokens_[token_index_].type == TokenType::End) {
        if (state_ == State::Init) {
          // No protocol: the whole string is a path, search or hash relative to the base.
          rewind();
          if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else {
            change_state(State::Pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        // No "@", "/", "?" or "#" followed the authority, so all of it is the host.
        if (state_ == State::Authority) {
          rewind_and_set_state(State::Hostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(State::Done, 0);
        break;
      }
      // Delimiters inside "{...}" belong to the group and must not split the string, so tokens are
      // passed over until the depth is back to 0.
      if (is_group_open()) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (is_group_close()) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      if (auto step = step_state(); !step) {
        return step.error();
      }
      token_index_ += token_increment_;
    }
    // A hostname without a port gets an empty port instead of an unset one. This also covers a
    // hostname that change_state filled in as empty.
    if (result_.hostname && !result_.port) {
      result_.port = std::string();
    }
    return std::move(result_);
  }

 private:
  Result<void> step_state() {
    switch (state_) {
      case State::Init:
        if (is_protocol_suffix()) {
          rewind_and_set_state(State::Protocol);
        }
        break;
      case State::Protocol:
        if (is_protocol_suffix()) {
          // Must run while token_index_ is still on the ":", since the protocol text is taken from
          // the tokens before it.
          if (auto computed = compute_protocol_matches_special_scheme(); !computed) {
            return computed;
          }
          State next = State::Pathname;
          // Skips the ":" alone, or 3 tokens for "://". A special scheme goes to Authority even
          // without slashes, while another protocol without them continues as a pathname.
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            next = State::Authority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            next = State::Authority;
          }
          change_state(next, skip);
        }
        break;
      case State::Authority:
        // "@" shows that the text begins with credentials, so "u:p@h" is read again from "u".
        // Otherwise the same text is a host.
        if (is_identity_terminator()) {
          rewind_and_set_state(State::Username);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::Hostname);
        }
        break;
      case State::Username:
        // Only the first ":" separates the two; later ones stay in the password, since the
        // Password state looks for "@" alone.
        if (is_password_prefix()) {
          change_state(State::Password, 1);
        } else if (is_identity_terminator()) {
          change_state(State::Hostname, 1);
        }
        break;
      case State::Password:
        if (is_identity_terminator()) {
          change_state(State::Hostname, 1);
        }
        break;
      case State::Hostname:
        // In "[::1]:80" the colons within the brackets are seen at depth 1 and ignored; the one
        // after "]" is seen at depth 0 and starts the port.
        if (is_non_special_pattern_char(token_index_, U"[")) {
          ++ipv6_bracket_depth_;
        } else if (is_non_special_pattern_char(token_index_, U"]")) {
          --ipv6_bracket_depth_;
        } else if (is_port_prefix() && ipv6_bracket_depth_ == 0) {
          change_state(State::Port, 1);
        } else if (is_pathname_start()) {
          // Skips nothing, so the "/" remains part of the pathname, unlike the "?" and "#"
          // delimiters, which are dropped.
          change_state(State::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Port:
        if (is_pathname_start()) {
          change_state(State::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Pathname:
        if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Search:
        if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Hash:
      case State::Done:
        break;
    }
    return {};
  }

  // Points into result_, or is null for the states that store nothing.
  std::optional<std::string>* component(State state) {
    switch (state) {
      case State::Protocol:
        return &result_.protocol;
      case State::Username:
        return &result_.username;
      case State::Password:
        return &result_.password;
      case State::Hostname:
        return &result_.hostname;
      case State::Port:
        return &result_.port;
      case State::Pathname:
        return &result_.pathname;
      case State::Search:
        return &result_.search;
      case State::Hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  static bool is_one_of(State state, std::initializer_list<State> states) {
    for (const State candidate : states) {
      if (state == candidate) {
        return true;
      }
    }
    return false;
  }

  // Ends the current component and starts `new_state`, leaving out `skip` delimiter tokens. The
  // component text has to be taken before token_index_ moves, as it runs up to that token.
  void change_state(State new_state, std::size_t skip) {
    if (std::optional<std::string>* target = component(state_)) {
      *target = make_component_string();
    }
    // Leaving Init fills in nothing, so a string without a protocol keeps the earlier components
    // unset. The same holds for components after the last one when the parser is done.
    if (state_ != State::Init && new_state != State::Done) {
      // Components between the one just finished and the next one are empty rather than
      // wildcards.
      if (is_one_of(state_,
                    {State::Protocol, State::Authority, State::Username, State::Password}) &&
          is_one_of(new_state, {State::Port, State::Pathname, State::Search, State::Hash}) &&
          !result_.hostname) {
        result_.hostname = std::string();
      }
      if (is_one_of(state_, {State::Protocol, State::Authority, State::Username, State::Password,
                             State::Hostname, State::Port}) &&
          is_one_of(new_state, {State::Search, State::Hash}) && !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if (is_one_of(state_, {State::Protocol, State::Authority, State::Username, State::Password,
                             State::Hostname, State::Port, State::Pathname}) &&
          new_state == State::Hash && !result_.search) {
        result_.search = std::string();
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  // Changes the state without storing a component, because the text just scanned is about to be
  // read again.
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // Lets look-ahead run past the end: an index too high gives the last token. The token list must
  // not be empty.
  [[nodiscard]] const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }

  [[nodiscard]] bool is_non_special_pattern_char(std::size_t index,
                                                 std::u32string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) {
      return false;
    }
    // The type matters as well as the value, so a character that is pattern syntax here does not
    // act as a URL delimiter.
    return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
           token.type == TokenType::InvalidChar;
  }

  [[nodiscard]] bool is_protocol_suffix() const {
    return is_non_special_pattern_char(token_index_, U":");
  }
  [[nodiscard]] bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, U"/") &&
           is_non_special_pattern_char(token_index_ + 2, U"/");
  }
  [[nodiscard]] bool is_identity_terminator() const {
    return is_non_special_pattern_char(token_index_, U"@");
  }
  [[nodiscard]] bool is_password_prefix() const {
    return is_non_special_pattern_char(token_index_, U":");
  }
  [[nodiscard]] bool is_port_prefix() const {
    return is_non_special_pattern_char(token_index_, U":");
  }
  [[nodiscard]] bool is_pathname_start() const {
    return is_non_special_pattern_char(token_index_, U"/");
  }
  [[nodiscard]] bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, U"?")) {
      return true;
    }
    if (tokens_[token_index_].value != U"?") {
      return false;
    }
    // A "?" modifier after a name, regexp, group or wildcard is not a search prefix.
    if (token_index_ == 0) {
      return true;
    }
    const TokenType previous = safe_token(token_index_ - 1).type;
    return previous != TokenType::Name && previous != TokenType::Regexp &&
           previous != TokenType::Close && previous != TokenType::Asterisk;
  }
  [[nodiscard]] bool is_hash_prefix() const {
    return is_non_special_pattern_char(token_index_, U"#");
  }
  [[nodiscard]] bool is_group_open() const { return tokens_[token_index_].type == TokenType::Open; }
  [[nodiscard]] bool is_group_close() const {
    return tokens_[token_index_].type == TokenType::Close;
  }

  // Cuts from the original input by token index rather than joining token values, so pattern
  // syntax within the component is kept as written. The current token is excluded.
  [[nodiscard]] std::string make_component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[token_index_].index;
    return to_utf8(std::u32string_view(input_).substr(start, end - start));
  }

  // The protocol can itself be a pattern, such as "http{s}?", so it is compiled and matched rather
  // than compared as text. A protocol that does not compile fails the whole parse.
  Result<void> compute_protocol_matches_special_scheme() {
    auto protocol =
        compile_component(make_component_string(), canonicalize_protocol, default_options());
    if (!protocol) {
      return protocol.error();
    }
    protocol_matches_special_scheme_ = protocol_component_matches_special_scheme(*protocol);
    return {};
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  // Index of the first token of the current component, and the target of a rewind.
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  // Signed, so a "]" without a "[" gives -1 instead of wrapping round.
  std::ptrdiff_t ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::Init;
};

}  // namespace

// Token indexes refer to positions in `scalars`, so the parser gets the two together. `scalars` is
// moved only after the tokenizer has read it.
Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  std::u32string scalars = to_scalars(input);
  auto tokens = tokenize(scalars, TokenizePolicy::Lenient);
  if (!tokens) {
    return tokens.error();
  }
  return ConstructorStringParser(std::move(scalars), std::move(*tokens)).run();
}

}  // namespace shell::patterns
