#pragma once

#include <string>
#include <string_view>

#include "shell/result.h"
#include "shell/url.h"

namespace shell {

// The states of the basic URL parser, usable as a state override.
enum class UrlParserState {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Hostname,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment
};

// The basic URL parser run on an existing record with a state override. Like the URL setters it
// edits `url` in place: on failure the record may hold part of the change, and callers treat the
// whole operation as invalid. Input is not trimmed; tabs and newlines are removed.
// The Query and Fragment states start an absent query or fragment as empty. The OpaquePath state
// on a record without an opaque path first gives it an empty one (a fresh Url{} then
// canonicalises an opaque path).
Result<void> basic_url_parse_with_override(std::string_view input, Url& url,
                                           UrlParserState state_override);

// The percent-encode sets of URL components, from the smallest to the largest.
enum class PercentEncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded
};

// UTF-8 percent-encodes `utf8` with `set` and appends the result to `out`. Every byte of a
// non-ASCII character is encoded; invalid UTF-8 is first decoded with U+FFFD replacement. A
// space in the FormUrlencoded set becomes "%20" (the form serialiser's "+" is not applied here).
void percent_encode_append(std::string_view utf8, PercentEncodeSet set, std::string& out);

// The host parser: the serialised host ("" for an empty opaque host), or failure. `is_opaque`
// is true for URLs that are not special: their hosts are opaque hosts, not domains.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

// Sets the username / password of a record, percent-encoded with the userinfo set. Unlike the
// setters of Url these do not check whether the URL can have credentials.
void url_set_username_raw(Url& url, std::string_view value);
void url_set_password_raw(Url& url, std::string_view value);

// Sets the scheme of a record as given, without any check (for canonicalising a component in
// the context of a scheme, e.g. a port against the scheme's default port).
void url_set_scheme_raw(Url& url, std::string_view scheme);

}  // namespace shell
