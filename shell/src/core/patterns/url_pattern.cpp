/*
 * Compiles a URL pattern into eight regular expressions, one for each URL component, and matches
 * URLs or init dictionaries against them. A pattern string is first parsed into an init dictionary
 * and then takes the same path as one: its components are completed and compile_all builds the
 * compiled state. exec hands that state to match, which splits the input into eight strings and
 * needs every component to match; test only asks whether exec found a result. The state is const
 * behind a shared pointer, so matching changes nothing in it. A bad pattern is an Error, an
 * unparsable input merely no match.
 */
#include "shell/url_pattern.h"

#include <array>
#include <utility>

#include "constructor_string_parser.h"
#include "shell/url.h"
#include "url_canonicalize.h"
#include "url_pattern_component.h"
#include "url_pattern_init.h"

namespace shell {

struct UrlPattern::Compiled {
  patterns::UrlPatternComponent protocol;
  patterns::UrlPatternComponent username;
  patterns::UrlPatternComponent password;
  patterns::UrlPatternComponent hostname;
  patterns::UrlPatternComponent port;
  patterns::UrlPatternComponent pathname;
  patterns::UrlPatternComponent search;
  patterns::UrlPatternComponent hash;
};

namespace {

using patterns::InitType;
using patterns::PatternOptions;
using patterns::UrlPatternComponent;

// Looks only at the first two characters, so the bracket may also come after a group opener or an
// escape: [::1], {[::1]} and \[::1] all count. A single character is never enough, not even a lone
// bracket.
bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) {
    return false;
  }
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

// The port of a special scheme's URL is empty when it is the scheme's default port.
bool is_default_port(std::string_view protocol, std::string_view port) {
  if (!patterns::is_special_scheme(protocol)) {
    return false;
  }
  // The comparison is on decimal text: for https, "443" is the default port but "0443" is not.
  const std::optional<std::uint16_t> standard = default_port(protocol);
  return standard && port == std::to_string(*standard);
}

// Takes the dictionary by value because it fills in the gaps. The first component that fails to
// compile ends the work with its error. The protocol has to be compiled before the pathname, whose
// rules depend on it.
Result<UrlPattern::Compiled> compile_all(UrlPatternInit init, UrlPatternOptions options) {
  // Components that were neither given nor inherited become wildcards. One that was given as empty
  // text is set and stays empty. After this loop every optional holds a value, which the
  // dereferences below rely on.
  for (std::optional<std::string>* component :
       {&init.protocol, &init.username, &init.password, &init.hostname, &init.port, &init.pathname,
        &init.search, &init.hash}) {
    if (!*component) {
      *component = "*";
    }
  }
  // With protocol "https" and port "443" the port pattern becomes empty, or it could not match a
  // parsed URL. A wildcard protocol is no special scheme, so its port stays as written.
  if (is_default_port(*init.protocol, *init.port)) {
    init.port = std::string();
  }
  UrlPattern::Compiled compiled;
  // Writes to the target only on success; on failure just the error is passed on.
  const auto compile = [](UrlPatternComponent& target, const std::string& input,
                          const patterns::EncodingCallback& encode,
                          const PatternOptions& component_options) -> Result<void> {
    auto component = patterns::compile_component(input, encode, component_options);
    if (!component) {
      return component.error();
    }
    target = std::move(*component);
    return {};
  };
  const PatternOptions defaults = patterns::default_options();
  // canonicalize_port can also be called with a protocol; the lambda pins the form with one
  // argument that the encoding callback needs.
  const auto port_callback = [](std::string_view value) {
    return patterns::canonicalize_port(value);
  };
  // Chosen once from the start of the whole hostname pattern, since the callback itself sees just
  // pieces of it.
  const auto hostname_callback = hostname_pattern_is_ipv6(*init.hostname)
                                     ? patterns::canonicalize_ipv6_hostname
                                     : patterns::canonicalize_hostname;
  if (auto r =
          compile(compiled.protocol, *init.protocol, patterns::canonicalize_protocol, defaults);
      !r) {
    return r.error();
  }
  if (auto r =
          compile(compiled.username, *init.username, patterns::canonicalize_username, defaults);
      !r) {
    return r.error();
  }
  if (auto r =
          compile(compiled.password, *init.password, patterns::canonicalize_password, defaults);
      !r) {
    return r.error();
  }
  if (auto r = compile(compiled.hostname, *init.hostname, hostname_callback,
                       patterns::hostname_options());
      !r) {
    return r.error();
  }
  if (auto r = compile(compiled.port, *init.port, port_callback, defaults); !r) {
    return r.error();
  }
  // Case is ignored on request only from here on, in pathname, search and hash. The components
  // above are compiled without the caller's option.
  PatternOptions compile_options = defaults;
  compile_options.ignore_case = options.ignore_case;
  // The test runs the compiled protocol, so a pattern that merely can match a special scheme
  // counts too: "*" gets the slash-separated path rules, while "data" matches none of the schemes
  // and gets the opaque path rules.
  if (patterns::protocol_component_matches_special_scheme(compiled.protocol)) {
    PatternOptions path_options = patterns::pathname_options();
    path_options.ignore_case = options.ignore_case;
    if (auto r = compile(compiled.pathname, *init.pathname, patterns::canonicalize_pathname,
                         path_options);
        !r) {
      return r.error();
    }
  } else if (auto r = compile(compiled.pathname, *init.pathname,
                              patterns::canonicalize_opaque_pathname, compile_options);
             !r) {
    return r.error();
  }
  if (auto r =
          compile(compiled.search, *init.search, patterns::canonicalize_search, compile_options);
      !r) {
    return r.error();
  }
  if (auto r = compile(compiled.hash, *init.hash, patterns::canonicalize_hash, compile_options);
      !r) {
    return r.error();
  }
  return compiled;
}

// Returns nullopt when the regular expression does not match, otherwise the input together with
// its named captures.
std::optional<UrlPatternComponentResult> match_component(const UrlPatternComponent& component,
                                                         const std::string& input) {
  auto groups = component.regex.exec(input);
  if (!groups) {
    return std::nullopt;
  }
  UrlPatternComponentResult result;
  result.input = input;
  // Groups inside a regexp group may be named and add captures of their own; only the
  // component's groups are reported.
  for (std::size_t index = 1; index < groups->size() && index <= component.group_names.size();
       ++index) {
    result.groups.emplace_back(component.group_names[index - 1], std::move((*groups)[index]));
  }
  return result;
}

// Has three outcomes: an Error when the arguments do not go together, an empty optional when the
// input is invalid or does not match, and a filled result when all components match.
Result<std::optional<UrlPatternResult>> match(const UrlPattern::Compiled& compiled,
                                              const UrlPatternInput& input,
                                              std::optional<std::string_view> base) {
  UrlPatternResult result;
  result.inputs.push_back(input);
  // Filled by one of the two branches below in the order protocol, username, password, hostname,
  // port, pathname, search, hash. The components table further down pairs with it by index, so
  // both must keep the same order.
  std::array<std::string, 8> values;
  if (const auto* init = std::get_if<UrlPatternInit>(&input)) {
    if (base) {
      return Error{"TypeError: a base URL cannot be given with an init dictionary"};
    }
    // Missing parts of an input are empty text, unlike in a pattern, where they become wildcards.
    // Setting all eight here also means that each optional of the processed result holds a value
    // when it is dereferenced.
    UrlPatternInit empty;
    for (std::optional<std::string>* component :
         {&empty.protocol, &empty.username, &empty.password, &empty.hostname, &empty.port,
          &empty.pathname, &empty.search, &empty.hash}) {
      *component = std::string();
    }
    auto applied = patterns::process_url_pattern_init(*init, InitType::Url, empty);
    // A dictionary that cannot be canonicalised, or whose own base URL is invalid, is reported as
    // no match and not as an error.
    if (!applied) {
      return std::optional<UrlPatternResult>();
    }
    values = {*applied->protocol, *applied->username, *applied->password, *applied->hostname,
              *applied->port,     *applied->pathname, *applied->search,   *applied->hash};
  } else {
    const std::string& text = std::get<std::string>(input);
    // Declared outside the inner block because the parse of the text below takes a pointer to it.
    std::optional<Url> base_url;
    if (base) {
      auto parsed = Url::parse(*base);
      if (!parsed) {
        return std::optional<UrlPatternResult>();
      }
      base_url = std::move(*parsed);
      result.inputs.emplace_back(std::string(*base));
    }
    // Without a base the pointer is null, so a relative text such as "/books" fails to parse and
    // gives no match.
    auto url = Url::parse(text, base_url ? &*base_url : nullptr);
    if (!url) {
      return std::optional<UrlPatternResult>();
    }
    values = {url->scheme(),
              url->username(),
              url->password(),
              url->host_serialized().value_or(""),
              url->port(),
              url->pathname(),
              url->query().value_or(""),
              url->fragment().value_or("")};
  }
  const std::array<std::pair<const UrlPatternComponent*, UrlPatternComponentResult*>, 8>
      components = {{{&compiled.protocol, &result.protocol},
                     {&compiled.username, &result.username},
                     {&compiled.password, &result.password},
                     {&compiled.hostname, &result.hostname},
                     {&compiled.port, &result.port},
                     {&compiled.pathname, &result.pathname},
                     {&compiled.search, &result.search},
                     {&compiled.hash, &result.hash}}};
  // The first component that fails ends the match, and the partly filled result is dropped with
  // it.
  for (std::size_t i = 0; i < components.size(); ++i) {
    auto matched = match_component(*components[i].first, values[i]);
    if (!matched) {
      return std::optional<UrlPatternResult>();
    }
    *components[i].second = std::move(*matched);
  }
  return std::optional<UrlPatternResult>(std::move(result));
}

}  // namespace

Result<UrlPattern> UrlPattern::create(std::string_view pattern,
                                      std::optional<std::string_view> base_url,
                                      UrlPatternOptions options) {
  auto init = patterns::parse_constructor_string(pattern);
  if (!init) {
    return init.error();
  }
  // A string such as "/books/:id" yields no protocol and is refused unless a base URL comes with
  // it.
  if (!base_url && !init->protocol) {
    return Error{"TypeError: the URL pattern \"" + std::string(pattern) +
                 "\" is relative and no base URL was given"};
  }
  // The base travels inside the dictionary; the other overload resolves it when it completes the
  // components.
  if (base_url) {
    init->base_url = std::string(*base_url);
  }
  return create(*init, options);
}

Result<UrlPattern> UrlPattern::create(const UrlPatternInit& init, UrlPatternOptions options) {
  // The defaults are left unset here, so compile_all can tell the missing components apart and
  // turn them into wildcards.
  auto processed = patterns::process_url_pattern_init(init, InitType::Pattern, UrlPatternInit{});
  if (!processed) {
    return processed.error();
  }
  auto compiled = compile_all(std::move(*processed), options);
  if (!compiled) {
    return compiled.error();
  }
  return UrlPattern(std::make_shared<const Compiled>(std::move(*compiled)));
}

// Does the full work of exec, captures included, and keeps only whether there was a match; errors
// pass through.
Result<bool> UrlPattern::test(std::string_view input, std::optional<std::string_view> base) const {
  auto result = exec(input, base);
  if (!result) {
    return result.error();
  }
  return result->has_value();
}

Result<bool> UrlPattern::test(const UrlPatternInit& input,
                              std::optional<std::string_view> base) const {
  auto result = exec(input, base);
  if (!result) {
    return result.error();
  }
  return result->has_value();
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(
    std::string_view input, std::optional<std::string_view> base) const {
  // The text is copied into an owning input because match stores it in the result, which can
  // outlive the caller's view.
  return match(*compiled_, UrlPatternInput(std::string(input)), base);
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(
    const UrlPatternInit& input, std::optional<std::string_view> base) const {
  return match(*compiled_, UrlPatternInput(input), base);
}

// This and the next seven accessors return the normalised pattern text, which can differ from what
// was passed to create. The references point into the shared compiled state and last only as long
// as it does.
const std::string& UrlPattern::protocol() const {
  return compiled_->protocol.pattern_string;
}
const std::string& UrlPattern::username() const {
  return compiled_->username.pattern_string;
}
const std::string& UrlPattern::password() const {
  return compiled_->password.pattern_string;
}
const std::string& UrlPattern::hostname() const {
  return compiled_->hostname.pattern_string;
}
const std::string& UrlPattern::port() const {
  return compiled_->port.pattern_string;
}
const std::string& UrlPattern::pathname() const {
  return compiled_->pathname.pattern_string;
}
const std::string& UrlPattern::search() const {
  return compiled_->search.pattern_string;
}
const std::string& UrlPattern::hash() const {
  return compiled_->hash.pattern_string;
}

bool UrlPattern::has_regexp_groups() const {
  for (const UrlPatternComponent* component :
       {&compiled_->protocol, &compiled_->username, &compiled_->password, &compiled_->hostname,
        &compiled_->port, &compiled_->pathname, &compiled_->search, &compiled_->hash}) {
    if (component->has_regexp_groups) {
      return true;
    }
  }
  return false;
}

}  // namespace shell
