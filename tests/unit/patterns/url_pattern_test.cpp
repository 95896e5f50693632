#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/url_pattern.h"

namespace {

using shell::UrlPattern;
using shell::UrlPatternInit;
using Groups = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct Components {
  std::string protocol, username, password, hostname, port, pathname, search, hash;
};

Components components_of(const UrlPattern& pattern) {
  return {pattern.protocol(), pattern.username(), pattern.password(), pattern.hostname(),
          pattern.port(),     pattern.pathname(), pattern.search(),   pattern.hash()};
}

void expect_components(const UrlPattern& pattern, const Components& expected) {
  const Components actual = components_of(pattern);
  EXPECT_EQ(actual.protocol, expected.protocol);
  EXPECT_EQ(actual.username, expected.username);
  EXPECT_EQ(actual.password, expected.password);
  EXPECT_EQ(actual.hostname, expected.hostname);
  EXPECT_EQ(actual.port, expected.port);
  EXPECT_EQ(actual.pathname, expected.pathname);
  EXPECT_EQ(actual.search, expected.search);
  EXPECT_EQ(actual.hash, expected.hash);
}

bool matches(const UrlPattern& pattern, std::string_view url) {
  auto result = pattern.test(url);
  EXPECT_TRUE(result.ok()) << url;
  return result.ok() && *result;
}

// The three shorthand examples that introduce the URL Pattern standard.
struct ShorthandCase {
  std::string_view pattern;
  std::optional<std::string_view> base;
  Components components;
  std::vector<std::string_view> matching;
  std::vector<std::string_view> not_matching;
};

TEST(UrlPattern, ReadsTheShorthandExamples) {
  const ShorthandCase cases[] = {
      {"https://example.com/:category/*",
       std::nullopt,
       {"https", "*", "*", "example.com", "", "/:category/*", "*", "*"},
       {"https://example.com/products/", "https://example.com/blog/our-greatest-product-ever"},
       {"https://example.com/", "http://example.com/products/",
        "https://example.com:8443/products/"}},
      {"http{s}?://{:subdomain.}?shop.example/products/:id([0-9]+)#reviews",
       std::nullopt,
       {"http{s}?", "*", "*", "{:subdomain.}?shop.example", "", "/products/:id([0-9]+)", "",
        "reviews"},
       {"https://shop.example/products/74205#reviews",
        "https://kathryn@voyager.shop.example/products/74656#reviews",
        "http://insecure.shop.example/products/1701#reviews"},
       {"https://shop.example/products/2000.pdf#reviews",
        "https://shop.example/products/74205#details",
        "https://shop.example/products/74205?x=1#reviews", "ftp://shop.example/products/1#reviews",
        "https://a.b.shop.example/products/1#reviews"}},
      {"../admin/*",
       "https://discussion.example/forum/?page=2",
       {"https", "*", "*", "discussion.example", "", "/admin/*", "*", "*"},
       {"https://discussion.example/admin/",
        "https://edd:librarian@discussion.example/admin/update?id=1"},
       {"https://discussion.example/forum/admin/",
        "http://discussion.example:8080/admin/update?id=1"}},
  };
  for (const ShorthandCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern));
    auto pattern = UrlPattern::create(c.pattern, c.base);
    ASSERT_TRUE(pattern.ok()) << pattern.error().text;
    expect_components(*pattern, c.components);
    for (const std::string_view url : c.matching) {
      EXPECT_TRUE(matches(*pattern, url)) << url;
    }
    for (const std::string_view url : c.not_matching) {
      EXPECT_FALSE(matches(*pattern, url)) << url;
    }
  }
}

TEST(UrlPattern, ExecReportsGroupsPerComponent) {
  auto pattern =
      UrlPattern::create("http{s}?://{:subdomain.}?shop.example/products/:id([0-9]+)#reviews");
  ASSERT_TRUE(pattern.ok()) << pattern.error().text;
  struct Case {
    std::string_view url;
    Groups hostname;
    Groups pathname;
  };
  const Case cases[] = {
      {"https://voyager.shop.example/products/74656#reviews",
       {{"subdomain", "voyager"}},
       {{"id", "74656"}}},
      {"https://shop.example/products/74205#reviews",
       {{"subdomain", std::nullopt}},
       {{"id", "74205"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url));
    auto result = pattern->exec(c.url);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(result->has_value());
    const shell::UrlPatternResult& match = **result;
    EXPECT_EQ(match.hostname.groups, c.hostname);
    EXPECT_EQ(match.pathname.groups, c.pathname);
    EXPECT_EQ(match.protocol.input, "https");
    EXPECT_EQ(match.protocol.groups, (Groups{}));
    EXPECT_EQ(match.hash.input, "reviews");
    // The wildcard username takes the whole (empty) username as group "0".
    EXPECT_EQ(match.username.groups, (Groups{{"0", ""}}));
    ASSERT_EQ(match.inputs.size(), 1u);
    EXPECT_EQ(std::get<std::string>(match.inputs[0]), c.url);
  }
  auto none = pattern->exec("https://shop.example/products/x#reviews");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

// Patterns for one component, given alone: normalised text, and matches of that component.
struct ComponentCase {
  std::string_view pathname;
  std::string_view normalised;
  std::string_view input;
  std::optional<Groups> groups;  // nothing: no match
};

TEST(UrlPattern, CompilesPathnamePatterns) {
  const ComponentCase cases[] = {
      {"/books/:id", "/books/:id", "/books/123", Groups{{"id", "123"}}},
      {"/books/:id", "/books/:id", "/books/123/reviews", std::nullopt},
      {"/books/:id?", "/books/:id?", "/books", Groups{{"id", std::nullopt}}},
      {"/books/:id+", "/books/:id+", "/books/1/2", Groups{{"id", "1/2"}}},
      {"/books/:id+", "/books/:id+", "/books", std::nullopt},
      {"/books/:id*", "/books/:id*", "/books", Groups{{"id", std::nullopt}}},
      {"/files/*", "/files/*", "/files/a/b.txt", Groups{{"0", "a/b.txt"}}},
      {"/files/*.:ext", "/files/*.:ext", "/files/a/b.txt", Groups{{"0", "a/b"}, {"ext", "txt"}}},
      {"/(\\d+)", "/(\\d+)", "/42", Groups{{"0", "42"}}},
      {"/(\\d+)", "/(\\d+)", "/4x", std::nullopt},
      {"/:a-:b", "/:a-:b", "/x-y", Groups{{"a", "x"}, {"b", "y"}}},
      {"/blog{/:year}?/:slug", "/blog/:year?/:slug", "/blog/hello",
       Groups{{"year", std::nullopt}, {"slug", "hello"}}},
      {"/foo{bar}?", "/foo{bar}?", "/foo", Groups{}},
      {"/caf\u00e9", "/caf%C3%A9", "/caf%C3%A9", Groups{}},
      {"/a b", "/a%20b", "/a%20b", Groups{}},
      {"/./x/../y", "/y", "/y", Groups{}},
      {"/\\:literal", "/\\:literal", "/:literal", Groups{}},
  };
  for (const ComponentCase& c : cases) {
    SCOPED_TRACE(std::string(c.pathname) + " on " + std::string(c.input));
    UrlPatternInit init;
    init.pathname = std::string(c.pathname);
    auto pattern = UrlPattern::create(init);
    ASSERT_TRUE(pattern.ok()) << pattern.error().text;
    EXPECT_EQ(pattern->pathname(), c.normalised);
    UrlPatternInit input;
    input.pathname = std::string(c.input);
    auto result = pattern->exec(input);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->has_value(), c.groups.has_value());
    if (c.groups) {
      EXPECT_EQ((*result)->pathname.groups, *c.groups);
    }
  }
}

TEST(UrlPattern, RefusesMalformedPatternsWithATypeError) {
  struct Case {
    std::string_view what;
    std::optional<std::string_view> text;  // a constructor string, else `init`
    UrlPatternInit init;
  };
  const auto pathname = [](std::string value) {
    UrlPatternInit init;
    init.pathname = std::move(value);
    return init;
  };
  UrlPatternInit bad_base;
  bad_base.base_url = "not a URL";
  bad_base.pathname = "/x";
  UrlPatternInit bad_hostname;
  bad_hostname.hostname = "bad host";
  UrlPatternInit bad_protocol;
  bad_protocol.protocol = "caf\u00e9";
  UrlPatternInit bad_port;
  bad_port.port = "port";
  const Case cases[] = {
      {"relative without base", "/no/protocol", {}},
      {"unclosed group", std::nullopt, pathname("/{foo")},
      {"unopened group", std::nullopt, pathname("/foo}")},
      {"duplicate name", std::nullopt, pathname("/:a/:a")},
      {"name without characters", std::nullopt, pathname("/:")},
      {"capturing group inside regexp", std::nullopt, pathname("/((a))")},
      {"unclosed regexp", std::nullopt, pathname("/(abc")},
      {"empty regexp", std::nullopt, pathname("/()")},
      {"non-ASCII regexp", std::nullopt, pathname("/(caf\u00e9)")},
      {"invalid regexp", std::nullopt, pathname("/([z-a])")},
      {"back reference", std::nullopt, pathname("/((?<x>a)\\k<x>)")},
      {"trailing backslash", std::nullopt, pathname("/foo\\")},
      {"modifier without part", std::nullopt, pathname("/?")},
      {"base URL", std::nullopt, bad_base},
      {"hostname", std::nullopt, bad_hostname},
      {"protocol", std::nullopt, bad_protocol},
      {"port", std::nullopt, bad_port},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    auto pattern = c.text ? UrlPattern::create(*c.text) : UrlPattern::create(c.init);
    ASSERT_FALSE(pattern.ok());
    EXPECT_EQ(pattern.error().text.rfind("TypeError: ", 0), 0u) << pattern.error().text;
  }
}

TEST(UrlPattern, MatchesOnlyTheOriginOfAnOriginPattern) {
  // The form in which remote pages are admitted: every page of one origin.
  UrlPatternInit init;
  init.protocol = "https";
  init.hostname = "localhost";
  init.port = "";
  init.pathname = "*";
  init.search = "*";
  init.hash = "*";
  auto pattern = UrlPattern::create(init);
  ASSERT_TRUE(pattern.ok()) << pattern.error().text;
  const std::pair<std::string_view, bool> cases[] = {
      {"https://localhost", true},
      {"https://localhost/", true},
      {"https://localhost/deep/path?q=1#frag", true},
      {"https://LOCALHOST/x", true},
      {"https://localhost:443/x", true},
      {"https://user:pw@localhost/x", true},
      {"http://localhost/", false},
      {"https://localhost:8443/", false},
      {"https://localhost.example/", false},
      {"https://evil.example/?https://localhost/", false},
      {"https://evil.example/#localhost", false},
      {"not a url", false},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(matches(*pattern, url), expected) << url;
  }
}

TEST(UrlPattern, IgnoreCaseAppliesToPathSearchAndHashOnly) {
  auto pattern = UrlPattern::create("https://example.com/Foo?Bar#Baz", std::nullopt,
                                    shell::UrlPatternOptions{true});
  ASSERT_TRUE(pattern.ok()) << pattern.error().text;
  EXPECT_TRUE(matches(*pattern, "https://example.com/FOO?bar#BAZ"));
  auto sensitive = UrlPattern::create("https://example.com/Foo?Bar#Baz");
  ASSERT_TRUE(sensitive.ok());
  EXPECT_FALSE(matches(*sensitive, "https://example.com/FOO?bar#BAZ"));
  EXPECT_TRUE(matches(*sensitive, "https://example.com/Foo?Bar#Baz"));

  UrlPatternInit init;
  init.username = "Admin";
  auto user = UrlPattern::create(init, shell::UrlPatternOptions{true});
  ASSERT_TRUE(user.ok());
  EXPECT_FALSE(matches(*user, "https://admin@example.com/"));
  EXPECT_TRUE(matches(*user, "https://Admin@example.com/"));
}

TEST(UrlPattern, TellsRegexpGroupsApart) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://example.com/:id", false},
      {"https://example.com/*", false},
      {"https://example.com/:id([0-9]+)", true},
      {"https://example.com/([^\\/]+?)", false},  // the segment wildcard itself
      {"(https|http)://example.com/", true},
  };
  for (const auto& [text, expected] : cases) {
    auto pattern = UrlPattern::create(text);
    ASSERT_TRUE(pattern.ok()) << text << ": " << pattern.error().text;
    EXPECT_EQ(pattern->has_regexp_groups(), expected) << text;
  }
}

TEST(UrlPattern, InitInputsResolveAgainstTheirBase) {
  auto pattern = UrlPattern::create("https://example.com/books/:id");
  ASSERT_TRUE(pattern.ok());
  UrlPatternInit input;
  input.pathname = "books/7";
  input.base_url = "https://example.com/index.html";
  auto result = pattern->exec(input);
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->pathname.input, "/books/7");
  EXPECT_EQ((*result)->pathname.groups, (Groups{{"id", "7"}}));
  ASSERT_EQ((*result)->inputs.size(), 1u);
  EXPECT_EQ(std::get<UrlPatternInit>((*result)->inputs[0]), input);

  // A separate base string with an init is refused; a base string with a URL string is kept.
  EXPECT_FALSE(pattern->test(input, "https://example.com/").ok());
  auto with_base = pattern->exec("/books/8", "https://example.com/");
  ASSERT_TRUE(with_base.ok());
  ASSERT_TRUE(with_base->has_value());
  ASSERT_EQ((*with_base)->inputs.size(), 2u);
  EXPECT_EQ(std::get<std::string>((*with_base)->inputs[1]), "https://example.com/");
  // A base that does not parse means no match, not an error.
  auto bad_base = pattern->test("/books/8", "not a base");
  ASSERT_TRUE(bad_base.ok());
  EXPECT_FALSE(*bad_base);
}

TEST(UrlPattern, NestedRepetitionDoesNotBacktrack) {
  UrlPatternInit init;
  init.pathname = "/((?:a+)+)b";
  auto pattern = UrlPattern::create(init);
  ASSERT_TRUE(pattern.ok()) << pattern.error().text;
  const std::string run(4000, 'a');
  EXPECT_FALSE(matches(*pattern, "https://example.com/" + run));
  EXPECT_TRUE(matches(*pattern, "https://example.com/" + run + "b"));
}

}  // namespace
