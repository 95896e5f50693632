/*
 * Checks which commands a page may call, given its window label and whether it is local or at a
 * remote address. Tests fill a ResolvedAcl with allowed and denied entries, compile it into tables
 * and ask for single commands. Two answers must agree throughout: the direct check of one command,
 * and the set resolved once for a caller. The last large test extends this to pages that share an
 * admission scope, where a set resolved for one page must hold for the others.
 */
#include "shell/command_access.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The missing URL makes this an entry for local pages. Window names are glob patterns, as "tool-*"
// shows further down.
shell::AccessEntrySource local(std::vector<std::string> windows) {
  return {std::nullopt, std::move(windows), {}, std::nullopt};
}
// An entry with a URL pattern fits only remote pages that match it, never a local one.
shell::AccessEntrySource remote(std::string url, std::vector<std::string> windows) {
  return {std::move(url), std::move(windows), {}, std::nullopt};
}

// Stops the whole program on failure, after recording the reason, because there are no tables to
// return. Taking the list by value lets a caller change its own copy and compile again.
shell::CommandAccessTables compile(shell::ResolvedAcl acl) {
  auto tables = shell::CommandAccessTables::compile(std::move(acl));
  if (!tables.ok()) {
    ADD_FAILURE() << tables.error().text;
    std::abort();
  }
  return std::move(*tables);
}

// Asks as a remote page at `url` (or a local page when `url` is empty) in window `label`, both
// call by call and through the set resolved once for that caller, which must agree.
shell::Result<void> ask(const shell::CommandAccessTables& tables, std::string_view key,
                        std::string_view label, std::string_view url) {
  // Declared outside the block because the caller below holds a pointer to it, which must stay
  // valid for both checks.
  std::optional<shell::Url> page;
  if (!url.empty()) {
    auto parsed = shell::Url::parse(url);
    EXPECT_TRUE(parsed.ok()) << url;
    page = std::move(*parsed);
  }
  const shell::CommandCaller caller{label, page ? &*page : nullptr, url.empty()};
  auto answer = shell::check_command_access(tables, key, caller);
  // The second route to the same answer. Both the verdict and, on refusal, the error text must
  // match the direct check.
  const auto resolved = shell::AdmittedCommands::resolve(tables, caller).check(key);
  EXPECT_EQ(resolved.ok(), answer.ok()) << key << " from " << label << " at '" << url << "'";
  if (!resolved.ok() && !answer.ok()) {
    EXPECT_EQ(resolved.error().text, answer.error().text);
  }
  return answer;
}

// Three spellings of an origin must behave alike, so each runs against all the addresses. Scheme,
// host and port have to match, while path, query and fragment are free.
TEST(RemoteUrlPattern, BareOriginAndPathWildcardAdmitEveryPageOfTheOrigin) {
  struct Case {
    const char* url;
    bool admitted;
  };
  const std::vector<Case> cases = {
      {"https://svc.test", true},
      {"https://svc.test/", true},
      {"https://svc.test/links/42?sort=new&page=2", true},
      {"https://svc.test/settings/#billing", true},
      {"https://svc.test:443/a", true},
      {"https://svc.test?q", true},
      {"https://svc.test:8443/", false},
      {"http://svc.test/", false},
      {"https://other.test/", false},
      {"https://svc.test.other.test/", false},
      {"https://sub.svc.test/", false},
  };
  for (const char* pattern_text : {"https://svc.test", "https://svc.test/", "https://svc.test/*"}) {
    auto pattern = shell::compile_remote_url_pattern(pattern_text);
    ASSERT_TRUE(pattern.ok()) << pattern_text << ": " << pattern.error().text;
    for (const Case& c : cases) {
      auto url = shell::Url::parse(c.url);
      ASSERT_TRUE(url.ok()) << c.url;
      auto matched = pattern->test(url->href());
      ASSERT_TRUE(matched.ok()) << c.url;
      EXPECT_EQ(*matched, c.admitted) << pattern_text << " against " << c.url;
    }
  }
}

TEST(RemoteUrlPattern, KeepsAGivenPathQueryAndFragment) {
  struct Case {
    const char* pattern;
    const char* url;
    bool admitted;
  };
  const std::vector<Case> cases = {
      {"https://svc.test/app/*", "https://svc.test/app/x?y#z", true},
      {"https://svc.test/app/*", "https://svc.test/other", false},
      {"https://svc.test/*?mode=a", "https://svc.test/x?mode=a", true},
      {"https://svc.test/*?mode=a", "https://svc.test/x?mode=b", false},
      {"https://svc.test/*#top", "https://svc.test/x#top", true},
      {"https://svc.test/*#top", "https://svc.test/x#bottom", false},
  };
  for (const Case& c : cases) {
    auto pattern = shell::compile_remote_url_pattern(c.pattern);
    ASSERT_TRUE(pattern.ok()) << c.pattern;
    auto matched = pattern->test(c.url);
    ASSERT_TRUE(matched.ok());
    EXPECT_EQ(*matched, c.admitted) << c.pattern << " against " << c.url;
  }
  EXPECT_FALSE(shell::compile_remote_url_pattern("not a url").ok());
}

// One single entry must fit both the kind of page and the window label; halves of two entries do
// not add up. For "own" asked from "side" at a remote page, the local entry fits the label and the
// remote one the address, yet the answer is no.
TEST(CommandAccess, MatchesContextAndLabelOfEveryEntry) {
  shell::ResolvedAcl acl;
  acl.has_app_manifest = true;
  acl.allowed["own"] = {local({"main", "side"}), remote("https://svc.test/*", {"main"})};
  acl.allowed["plugin:window|start_dragging"] = {local({"main"})};
  acl.allowed["remote_only"] = {remote("https://svc.test", {"main", "side"})};
  acl.allowed["plugin:glob|x"] = {local({"tool-*"})};
  const auto tables = compile(acl);

  struct Case {
    const char* key;
    const char* window;
    const char* url;  // "" for a local page
    bool admitted;
  };
  // Labels are compared with their case, so "MAIN" is not "main", and "tool-*" needs its hyphen,
  // so "toolbox" falls outside.
  const std::vector<Case> cases = {
      {"own", "main", "", true},
      {"own", "side", "", true},
      {"own", "main", "https://svc.test/x", true},
      {"own", "side", "https://svc.test/x", false},  // the remote entry names "main" only
      {"own", "main", "https://evil.test/", false},
      {"own", "nobody", "", false},
      {"own", "MAIN", "", false},
      {"plugin:window|start_dragging", "main", "", true},
      {"plugin:window|start_dragging", "main", "https://svc.test/", false},
      {"remote_only", "side", "https://svc.test/deep/path?q=1#f", true},
      {"remote_only", "side", "", false},  // a local page never fits a remote entry
      {"plugin:glob|x", "tool-7", "", true},
      {"plugin:glob|x", "toolbox", "", false},
      {"missing", "main", "", false},
  };
  for (const Case& c : cases) {
    const auto result = ask(tables, c.key, c.window, c.url);
    EXPECT_EQ(result.ok(), c.admitted) << c.key << " from " << c.window << " at '" << c.url << "'";
    if (!result.ok()) {
      // The text names only the command, whatever caused the refusal: window, address or a missing
      // entry.
      EXPECT_EQ(result.error().text, std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
}

// The same entry stands in both lists for "plugin:window|close", and the denial wins.
TEST(CommandAccess, DeniedEntriesWinAndOwnManifestIndicatorDecidesOwnLocalCommands) {
  shell::ResolvedAcl acl;
  acl.allowed["plugin:window|close"] = {local({"main"})};
  acl.denied["plugin:window|close"] = {local({"main"})};
  acl.allowed["plugin:window|title"] = {local({"main"})};

  acl.has_app_manifest = true;
  const auto checked = compile(acl);
  EXPECT_FALSE(ask(checked, "plugin:window|close", "main", "").ok());
  EXPECT_TRUE(ask(checked, "plugin:window|title", "main", "").ok());
  EXPECT_FALSE(ask(checked, "own_command", "main", "").ok());

  // Only the flag changes between the two compilations. Without an app manifest, an own command
  // with no entry is open to local pages; remote pages are still refused, and plugin commands
  // still need an entry.
  acl.has_app_manifest = false;
  const auto unchecked = compile(acl);
  EXPECT_TRUE(ask(unchecked, "own_command", "main", "").ok());
  EXPECT_FALSE(ask(unchecked, "own_command", "main", "https://svc.test/").ok());
  EXPECT_FALSE(ask(unchecked, "plugin:window|other", "main", "").ok());
}

TEST(CommandAccess, PagesShareAnswersOnlyWhereNoPatternTellsThemApart) {
  shell::ResolvedAcl acl;
  acl.has_app_manifest = true;
  acl.allowed["own"] = {remote("https://svc.test", {"main"})};
  // Compiled before the path pattern is added, so these tables hold the origin pattern alone.
  const auto by_origin = compile(acl);
  acl.allowed["deep"] = {remote("https://svc.test/app/*", {"main"})};
  // One pattern with a path is enough to make the whole set of tables depend on more than the
  // origin.
  const auto by_path = compile(acl);
  EXPECT_TRUE(by_origin.origin_only());
  EXPECT_FALSE(by_path.origin_only());

  // Gives the scope of a remote page; the final false says that it is not local.
  const auto scope = [](const shell::CommandAccessTables& tables, const char* text) {
    auto url = shell::Url::parse(text);
    EXPECT_TRUE(url.ok()) << text;
    return shell::admission_scope(tables, &*url, false);
  };
  EXPECT_EQ(scope(by_origin, "https://svc.test/a?b"), scope(by_origin, "https://svc.test/app/x"));
  EXPECT_NE(scope(by_origin, "https://svc.test/"), scope(by_origin, "https://svc.test:8443/"));
  EXPECT_NE(scope(by_origin, "https://svc.test/"), scope(by_origin, "http://svc.test/"));
  // These two pages must not share a scope, because the "deep" command is answered differently for
  // them, as the two checks below show.
  EXPECT_NE(scope(by_path, "https://svc.test/a"), scope(by_path, "https://svc.test/app/x"));
  EXPECT_TRUE(ask(by_path, "deep", "main", "https://svc.test/app/x").ok());
  EXPECT_FALSE(ask(by_path, "deep", "main", "https://svc.test/a").ok());
}

// Whatever one page's answers are resolved from, every page of the same scope must get exactly
// the answers the pattern check gives it: across tables of many kinds of pattern (origin-only
// and not), pages at the edges of an origin (case, default port, userinfo, trailing dot,
// international names, IP forms), pages without an origin of their own and local pages.
TEST(CommandAccess, EveryPageOfAScopeGetsTheAnswersOfThePatternCheck) {
  const std::vector<std::string> patterns = {
      "https://svc.test",
      "https://svc.test/*",
      "https://svc.test/app/*",
      "https://svc.test/app",
      "https://svc.test/*/x",
      "https://*.test",
      "https://svc.test/*?*",
      "wss://svc.test",
      "file:///*",
      "https://svc.test/#top",
      "https://bücher.test",
      "https://127.0.0.1",
      "foo://svc.test",
      "https://svc.test/?a=1",
      "https://svc.test:8443",
      "data:*",
  };
  const std::vector<std::string> pages = {
      "https://svc.test/",
      "https://SVC.test/x",
      "https://svc.test:443/",
      "https://svc.test./",
      "https://user:pw@svc.test/",
      "https://svc.test:8443/",
      "http://svc.test/",
      "ws://svc.test/",
      "wss://svc.test/",
      "https://xn--bcher-kva.test/",
      "https://bücher.test/",
      "file:///etc/passwd",
      "file://svc.test/x",
      "data:text/html,hi",
      "blob:https://svc.test/0e8f",
      "about:blank",
      "https://svc.test/app/x",
      "https://svc.test/app",
      "https://svc.test/App/x",
      "https://svc.test/a?a=1#top",
      "https://svc.test/?a=1",
      "https://svc.test/#top",
      "https://[::1]/",
      "https://127.0.0.1/",
      "https://0x7f.1/",
      "https://other.test/",
      "https://svc.test.other/",
      "foo://svc.test/x",
      "foo:svc.test",
      "javascript:alert(1)",
  };
  // No entry is made for "never", so it covers the unlisted command. It is refused while the app
  // manifest flag is set, and open to local pages in the variant without it.
  const std::vector<std::string> keys = {"a", "b", "c", "plugin:m|x", "never"};
  std::vector<shell::CommandAccessTables> tables;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    // Each pattern alone, with a second one beside it, and denied over a wider grant.
    const std::string& other = patterns[(i * 7 + 3) % patterns.size()];
    // With 16 patterns, the index above pairs each pattern with a different one and uses each once
    // as the partner: 0 goes with 3, and 1 with 10. Three variants of each make 48 sets of tables.
    for (int variant = 0; variant < 3; ++variant) {
      shell::ResolvedAcl acl;
      acl.has_app_manifest = variant != 2;
      acl.allowed["a"] = {remote(patterns[i], {"main"})};
      acl.allowed["b"] = {remote(other, {"ma*"}), local({"main"})};
      acl.allowed["c"] = {remote("https://*", {"main"})};
      acl.allowed["plugin:m|x"] = {remote(patterns[i], {"main"}), local({"main"})};
      if (variant == 1) {
        acl.denied["c"] = {remote(patterns[i], {"main"})};
      }
      // Here the denials hit commands that also have local grants: "b" is lost to local pages
      // only, and the plugin command to remote pages that match the partner pattern.
      if (variant == 2) {
        acl.denied["b"] = {local({"main"})};
        acl.denied["plugin:m|x"] = {remote(other, {"main"})};
      }
      tables.push_back(compile(std::move(acl)));
    }
  }
  std::vector<std::optional<shell::Url>> urls;
  for (const std::string& page : pages) {
    auto url = shell::Url::parse(page);
    ASSERT_TRUE(url.ok()) << page;
    urls.emplace_back(std::move(*url));
  }
  urls.emplace_back(std::nullopt);  // a page whose address does not parse

  for (const auto& table : tables) {
    // No entry in these tables fits "side", so it covers the window that nothing was granted to.
    for (const char* label : {"main", "side"}) {
      // Inside this loop `local` is the flag and hides the helper function of that name. It is
      // also set for pages with a remote address, so a caller's flag and its address are tried in
      // every combination.
      for (bool local : {false, true}) {
        // Per page: its scope, the set resolved there, and the pattern check's answers.
        struct Page {
          std::string scope;
          shell::AdmittedCommands resolved;
          std::vector<bool> answers;
          std::string address;
        };
        std::vector<Page> seen;
        for (const auto& url : urls) {
          // Points into the list of addresses, which no longer grows at this stage, so the pointer
          // stays valid.
          const shell::Url* page = url ? &*url : nullptr;
          const shell::CommandCaller caller{label, page, local};
          Page entry{shell::admission_scope(table, page, local),
                     shell::AdmittedCommands::resolve(table, caller),
                     {},
                     page ? page->href() : "no address"};
          for (const std::string& key : keys) {
            entry.answers.push_back(shell::check_command_access(table, key, caller).ok());
          }
          seen.push_back(std::move(entry));
        }
        // Compares every ordered pair, so each page serves both as the one resolved from and as
        // the one asking. A page paired with itself checks the resolved set against the pattern
        // check at one address.
        for (const Page& first : seen) {
          for (const Page& second : seen) {
            // Pages of different scopes may differ freely. The test therefore catches scopes that
            // join too many pages, and does not object to scopes finer than needed.
            if (first.scope != second.scope) {
              continue;
            }
            for (std::size_t k = 0; k < keys.size(); ++k) {
              EXPECT_EQ(first.resolved.admits(keys[k]), second.answers[k])
                  << keys[k] << " from " << label << (local ? " (local)" : "") << ": resolved at "
                  << first.address << ", asked at " << second.address << ", origin-only "
                  << table.origin_only();
            }
          }
        }
      }
    }
  }
}

// Calls compile directly, since the helper above would end the program on the failure wanted here.
TEST(CommandAccess, CompilingReportsThePatternThatFails) {
  shell::ResolvedAcl acl;
  acl.allowed["a"] = {remote("::not a url::", {"main"})};
  auto tables = shell::CommandAccessTables::compile(acl);
  ASSERT_FALSE(tables.ok());
  EXPECT_NE(tables.error().text.find("::not a url::"), std::string::npos) << tables.error().text;

  shell::ResolvedAcl glob;
  // Window globs are compiled up front as well. One bad glob fails the whole list although "main"
  // beside it is valid, and the error quotes the bad one.
  glob.allowed["b"] = {local({"main", "[unclosed"})};
  auto glob_tables = shell::CommandAccessTables::compile(glob);
  ASSERT_FALSE(glob_tables.ok());
  EXPECT_NE(glob_tables.error().text.find("[unclosed"), std::string::npos)
      << glob_tables.error().text;
}

}  // namespace
