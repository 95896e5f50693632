// The URL interface's setters: each runs the parser on the record with a state override.

#include <string>
#include <string_view>
#include <utility>

#include "shell/url.h"
#include "shell/url_parser.h"
#include "url_internal.h"

namespace shell {
namespace {

// Hosts that are null or empty, and file URLs, carry no username, password or port.
bool cannot_have_credentials_or_port(const Url& url) {
  // has_host must be tested first, because the next operand dereferences the host.
  return !url.has_host() || url.host_serialized()->empty() || url.scheme() == "file";
}

// The setters return nothing, so a failed parser run is dropped here on purpose and their callers
// get no signal.
void ignore(const Result<void>& /*result*/) {}

}  // namespace

void Url::set_href(std::string_view value) {
  // Parsing goes into a separate record that is moved in only on success, so a bad value leaves
  // this Url as it was.
  auto parsed = Url::parse(value);
  if (parsed) {
    *this = std::move(*parsed);
  }
}

void Url::set_protocol(std::string_view value) {
  std::string input(value);
  // The parser needs a ':' to recognise the end of a scheme, so "https" is passed on as "https:".
  input.push_back(':');
  ignore(UrlParser::run(input, nullptr, *this, UrlParserState::SchemeStart));
}

void Url::set_username(std::string_view value) {
  if (cannot_have_credentials_or_port(*this)) {
    return;
  }
  // Credentials skip the parser: the whole value is percent-encoded, so a '@' or ':' in it cannot
  // act as a delimiter.
  url_set_username_raw(*this, value);
}

void Url::set_password(std::string_view value) {
  if (cannot_have_credentials_or_port(*this)) {
    return;
  }
  url_set_password_raw(*this, value);
}

void Url::set_host(std::string_view value) {
  if (opaque_path_) {
    return;
  }
  ignore(UrlParser::run(value, nullptr, *this, UrlParserState::Host));
}

void Url::set_hostname(std::string_view value) {
  if (opaque_path_) {
    return;
  }
  ignore(UrlParser::run(value, nullptr, *this, UrlParserState::Hostname));
}

void Url::set_port(std::string_view value) {
  if (cannot_have_credentials_or_port(*this)) {
    return;
  }
  // An empty value means removing the port, so it is handled here and not by the parser.
  if (value.empty()) {
    port_.reset();
    return;
  }
  ignore(UrlParser::run(value, nullptr, *this, UrlParserState::Port));
}

void Url::set_pathname(std::string_view value) {
  if (opaque_path_) {
    return;
  }
  // The parser adds segments to the existing list, so without this, setting "/b" on "/a" would
  // give "/a/b".
  path_.clear();
  ignore(UrlParser::run(value, nullptr, *this, UrlParserState::PathStart));
}

void Url::set_search(std::string_view value) {
  if (value.empty()) {
    query_.reset();
    return;
  }
  if (value.front() == '?') {
    value.remove_prefix(1);
  }
  // Starts from an empty but set query, replacing the old text. A value of "?" therefore leaves an
  // empty query, and href ends its query part with a bare "?", while an empty value above removes
  // the query altogether.
  query_.emplace();
  ignore(UrlParser::run(value, nullptr, *this, UrlParserState::Query));
}

void Url::set_hash(std::string_view value) {
  if (value.empty()) {
    fragment_.reset();
    return;
  }
  if (value.front() == '#') {
    value.remove_prefix(1);
  }
  // As with the query, "#" leaves an empty fragment that href still shows, while an empty value
  // unsets it.
  fragment_.emplace();
  ignore(UrlParser::run(value, nullptr, *this, UrlParserState::Fragment));
}

void url_set_username_raw(Url& url, std::string_view value) {
  std::string& username = UrlParser::username(url);
  // Needed because the encoder appends to the string it is given.
  username.clear();
  percent_encode_append(value, PercentEncodeSet::Userinfo, username);
}

void url_set_password_raw(Url& url, std::string_view value) {
  std::string& password = UrlParser::password(url);
  password.clear();
  percent_encode_append(value, PercentEncodeSet::Userinfo, password);
}

// Stores the text exactly as given, with no check, case change or adjustment of the port, so the
// caller must pass a finished scheme without its ':'.
void url_set_scheme_raw(Url& url, std::string_view scheme) {
  UrlParser::scheme(url).assign(scheme);
}

}  // namespace shell
