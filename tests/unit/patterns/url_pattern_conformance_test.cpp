// Runs the web-platform-tests URL Pattern data: every entry's construction, component getters,
// test() and exec() results, judged the way that project's own harness judges them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/url.h"
#include "shell/url_pattern.h"

namespace {

using nlohmann::json;
using shell::UrlPattern;
using shell::UrlPatternInit;
using shell::UrlPatternInput;

// The loops over getters and results use these names, and the lookup helpers below know the same
// eight.
const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

// Entries that cannot pass, by their pattern text, each with the reason. Keep this empty
// unless a reason is stated.
const std::map<std::string, std::string> kKnownExceptions = {};

// A key that is missing leaves its member unset, which is different from an empty string. A value
// that is not a string makes the JSON library throw.
UrlPatternInit init_from_json(const json& object) {
  UrlPatternInit init;
  const auto read = [&](const char* key, std::optional<std::string>& target) {
    if (const auto found = object.find(key); found != object.end()) {
      target = found->get<std::string>();
    }
  };
  read("protocol", init.protocol);
  read("username", init.username);
  read("password", init.password);
  read("hostname", init.hostname);
  read("port", init.port);
  read("pathname", init.pathname);
  read("search", init.search);
  read("hash", init.hash);
  read("baseURL", init.base_url);
  return init;
}

// The reverse of init_from_json: unset members are left out instead of written as null, so the
// result can be compared directly with the data's own dictionaries.
json init_to_json(const UrlPatternInit& init) {
  // Starts as an explicit object, because a default JSON value is null and an init with nothing
  // set must still compare equal to {}.
  json object = json::object();
  const auto write = [&](const char* key, const std::optional<std::string>& value) {
    if (value) {
      object[key] = *value;
    }
  };
  write("protocol", init.protocol);
  write("username", init.username);
  write("password", init.password);
  write("hostname", init.hostname);
  write("port", init.port);
  write("pathname", init.pathname);
  write("search", init.search);
  write("hash", init.hash);
  write("baseURL", init.base_url);
  return object;
}

// Script strings may hold lone surrogates; as scalar-value strings they read as U+FFFD. The
// JSON reader refuses them, so the escapes are replaced before parsing.
std::string replace_lone_surrogates(const std::string& text) {
  enum class Half { None, High, Low };
  // The kind of the "\uXXXX" escape at `pos` (a backslash).
  const auto lower_at = [&](std::size_t pos) {
    // The cast matters: passing a negative char to tolower is undefined, and the raw text can hold
    // UTF-8 bytes.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos])));
  };
  const auto half_at = [&](std::size_t pos) {
    if (pos + 6 > text.size() || text[pos + 1] != 'u' || lower_at(pos + 2) != 'd') {
      return Half::None;
    }
    const char third = lower_at(pos + 3);
    if (third == '8' || third == '9' || third == 'a' || third == 'b') {
      return Half::High;
    }
    return third >= 'c' && third <= 'f' ? Half::Low : Half::None;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] != '\\') {
      out += text[pos];
      continue;
    }
    const Half half = half_at(pos);
    // The order of these tests counts: half_at only reports Low when six characters are available
    // there, so reading text[pos + 6] afterwards cannot run past the end.
    if (half == Half::High && half_at(pos + 6) == Half::Low && text[pos + 6] == '\\') {
      out.append(text, pos, 12);  // a proper pair
      // The loop adds one more, so the position moves on by the full 12 characters of the pair.
      pos += 11;
    } else if (half != Half::None) {
      // Written as an escape, not as raw bytes, so it swaps six characters for six and the JSON
      // parser decodes it.
      out += "\\uFFFD";
      pos += 5;
    } else {
      out.append(text, pos, 2);  // any other escape, kept whole
      pos += 1;
    }
  }
  return out;
}

// The pattern arguments as the script overloads read them: (input, baseURL, options) or
// (input, options). Shapes that a script engine rejects while converting arguments yield an
// error text.
shell::Result<UrlPattern> construct(const json& args) {
  shell::UrlPatternOptions options;
  const auto read_options = [&](const json& value) {
    options.ignore_case = value.value("ignoreCase", false);
  };
  // No arguments at all means an empty dictionary, not an empty string.
  if (args.empty()) {
    return UrlPattern::create(UrlPatternInit{}, options);
  }
  const json& input = args[0];
  std::optional<std::string> base;
  if (args.size() >= 2) {
    // The type of the second argument selects the overload: a string is the base URL and an object
    // is the options. Any other type is passed over.
    if (args[1].is_string()) {
      base = args[1].get<std::string>();
      if (args.size() == 3) {
        if (!args[2].is_object()) {
          return shell::Error{"options must be a dictionary"};
        }
        read_options(args[2]);
      }
    } else if (args[1].is_object()) {
      if (args.size() == 3) {
        // The dictionary converts to the base URL string and the string to the options: a
        // string is not a dictionary.
        return shell::Error{"options must be a dictionary"};
      }
      read_options(args[1]);
    }
  }
  if (input.is_string()) {
    return UrlPattern::create(input.get<std::string>(), base, options);
  }
  // Concerns only a base passed as a separate argument; a baseURL key inside the dictionary is
  // read by init_from_json and allowed.
  if (base) {
    return shell::Error{"TypeError: a base URL cannot be given with an init dictionary"};
  }
  return UrlPattern::create(init_from_json(input), options);
}

// Mirrors the overloads of exec(): no input means an empty dictionary, a string is parsed as a
// URL, and an object becomes an init. Unlike construct, a dictionary with a separate base is
// handed on, so the pattern itself decides whether that is an error.
shell::Result<std::optional<shell::UrlPatternResult>> exec_inputs(const UrlPattern& pattern,
                                                                  const json& inputs) {
  std::optional<std::string> base;
  if (inputs.size() >= 2) {
    base = inputs[1].get<std::string>();
  }
  if (inputs.empty()) {
    return pattern.exec(UrlPatternInit{});
  }
  if (inputs[0].is_string()) {
    return pattern.exec(inputs[0].get<std::string>(), base);
  }
  return pattern.exec(init_from_json(inputs[0]), base);
}

// The reference points into the pattern, so it must not outlive it. Any name not tested falls
// through to the hash, so callers must pass one of kComponents.
const std::string& getter(const UrlPattern& pattern, const std::string& component) {
  if (component == "protocol") {
    return pattern.protocol();
  }
  if (component == "username") {
    return pattern.username();
  }
  if (component == "password") {
    return pattern.password();
  }
  if (component == "hostname") {
    return pattern.hostname();
  }
  if (component == "port") {
    return pattern.port();
  }
  if (component == "pathname") {
    return pattern.pathname();
  }
  if (component == "search") {
    return pattern.search();
  }
  return pattern.hash();
}

// Follows the same name scheme and the same fallback to the hash as getter; here the reference
// points into the result.
const shell::UrlPatternComponentResult& component_result(const shell::UrlPatternResult& result,
                                                         const std::string& component) {
  if (component == "protocol") {
    return result.protocol;
  }
  if (component == "username") {
    return result.username;
  }
  if (component == "password") {
    return result.password;
  }
  if (component == "hostname") {
    return result.hostname;
  }
  if (component == "port") {
    return result.port;
  }
  if (component == "pathname") {
    return result.pathname;
  }
  if (component == "search") {
    return result.search;
  }
  return result.hash;
}

// A missing key counts as an empty list, so entries need not carry it.
bool lists(const json& entry, const char* key, const std::string& component) {
  const auto found = entry.find(key);
  return found != entry.end() && std::find(found->begin(), found->end(), component) != found->end();
}

// The base URL's own value of a component, as the harness derives expected getters from it.
std::optional<std::string> base_component(const json& pattern_args, const std::string& name) {
  std::optional<std::string> base_text;
  // A baseURL inside the dictionary takes precedence over a string given as second argument.
  if (!pattern_args.empty() && pattern_args[0].is_object() && pattern_args[0].contains("baseURL")) {
    base_text = pattern_args[0]["baseURL"].get<std::string>();
  } else if (pattern_args.size() > 1 && pattern_args[1].is_string()) {
    base_text = pattern_args[1].get<std::string>();
  }
  if (!base_text) {
    return std::nullopt;
  }
  auto base = shell::Url::parse(*base_text);
  // A base that does not parse is treated as no base, and the expected value then falls back to
  // the wildcard.
  if (!base) {
    return std::nullopt;
  }
  if (name == "protocol") {
    return base->scheme();
  }
  if (name == "hostname") {
    return base->hostname();
  }
  if (name == "port") {
    return base->port();
  }
  if (name == "pathname") {
    return base->pathname();
  }
  if (name == "search") {
    // An absent query and an empty one both become the empty string, since the expected getter
    // does not tell them apart.
    return base->query().value_or("");
  }
  if (name == "hash") {
    return base->fragment().value_or("");
  }
  // Reached for username and password, which are not taken from a base URL.
  return std::nullopt;
}

// The getter value the harness expects when the entry does not list it.
std::string default_expected_getter(const json& entry, const std::string& component) {
  static const std::map<std::string, std::vector<std::string>> kEarlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}}};
  const json& args = entry["pattern"];
  // Checked first, so this list overrides both the dictionary and the base.
  if (lists(entry, "exactly_empty_components", component)) {
    return "";
  }
  if (!args.empty() && args[0].is_object()) {
    // A value given as an empty string is not returned here; it goes on to the wildcard and base
    // rules below.
    if (const auto found = args[0].find(component);
        found != args[0].end() && !found->get<std::string>().empty()) {
      return found->get<std::string>();
    }
    for (const std::string& earlier : kEarlier.at(component)) {
      if (args[0].contains(earlier)) {
        return "*";
      }
    }
  }
  if (component != "username" && component != "password") {
    if (auto value = base_component(args, component)) {
      return *value;
    }
  }
  return "*";
}

// Turns the inputs reported by exec() back into the form the data uses, strings as strings and
// dictionaries as objects.
json inputs_to_json(const std::vector<UrlPatternInput>& inputs) {
  json out = json::array();
  for (const UrlPatternInput& input : inputs) {
    if (const auto* text = std::get_if<std::string>(&input)) {
      out.push_back(*text);
    } else {
      out.push_back(init_to_json(std::get<UrlPatternInit>(input)));
    }
  }
  return out;
}

// The failures of one entry; empty when it passes.
std::vector<std::string> run_entry(const json& entry) {
  std::vector<std::string> failures;
  const auto fail = [&](const std::string& text) { failures.push_back(text); };
  auto pattern = construct(entry["pattern"]);
  // A missing key gives a null value, for which both the "error" comparison and is_object() are
  // false, so the defaults apply. Binding the chosen value to a const reference keeps it alive for
  // the whole function.
  const json& expected_obj = entry.contains("expected_obj") ? entry["expected_obj"] : json();
  // Where an error is expected, nothing after construction is checked, as there is no pattern to
  // query.
  if (expected_obj == "error") {
    if (pattern.ok()) {
      fail("construction succeeded, expected an error");
    }
    return failures;
  }
  if (!pattern.ok()) {
    fail("construction failed: " + pattern.error().text);
    return failures;
  }
  for (const std::string component : kComponents) {
    std::string expected;
    // An entry may state only some of the getters; the rest are derived from its arguments.
    if (expected_obj.is_object() && expected_obj.contains(component)) {
      expected = expected_obj[component].get<std::string>();
    } else {
      expected = default_expected_getter(entry, component);
    }
    if (getter(*pattern, component) != expected) {
      fail(component + "() is \"" + getter(*pattern, component) + "\", expected \"" + expected +
           "\"");
    }
  }

  // An entry without inputs is still run, against an empty dictionary.
  const json inputs = entry.value("inputs", json::array());
  const json& expected_match = entry.contains("expected_match") ? entry["expected_match"] : json();
  auto exec_result = exec_inputs(*pattern, inputs);
  std::optional<std::string> base;
  // Called on the spot so that one variable can hold the result of whichever overload applies. The
  // choice of overload matches exec_inputs, so test() and exec() see the same arguments.
  const auto test_result = [&]() {
    if (inputs.empty()) {
      return pattern->test(UrlPatternInit{});
    }
    if (inputs.size() >= 2) {
      base = inputs[1].get<std::string>();
    }
    if (inputs[0].is_string()) {
      return pattern->test(inputs[0].get<std::string>(), base);
    }
    return pattern->test(init_from_json(inputs[0]), base);
  }();
  if (expected_match == "error") {
    // Both calls must fail; one of them succeeding is enough to report the entry.
    if (exec_result.ok() || test_result.ok()) {
      fail("test()/exec() succeeded, expected an error");
    }
    return failures;
  }
  // Past this point both results hold values, which the dereferences below depend on.
  if (!exec_result.ok() || !test_result.ok()) {
    fail("test()/exec() failed: " +
         (exec_result.ok() ? test_result.error().text : exec_result.error().text));
    return failures;
  }
  // An object as the expected match means the pattern should match; null or a missing key means it
  // should not.
  if (*test_result != expected_match.is_object()) {
    fail(std::string("test() is ") + (*test_result ? "true" : "false"));
  }
  if (!expected_match.is_object()) {
    if (exec_result->has_value()) {
      fail("exec() matched, expected no match");
    }
    return failures;
  }
  if (!exec_result->has_value()) {
    fail("exec() did not match");
    return failures;
  }
  // The first dereference opens the Result and the second the optional inside it. The reference
  // stays valid because exec_result lives until the function returns.
  const shell::UrlPatternResult& result = **exec_result;
  // Entries list the expected inputs only when they differ from the ones passed in.
  const json expected_inputs = expected_match.value("inputs", inputs);
  if (inputs_to_json(result.inputs) != expected_inputs) {
    fail("exec().inputs is " + inputs_to_json(result.inputs).dump() + ", expected " +
         expected_inputs.dump());
  }
  for (const std::string component : kComponents) {
    json expected;
    if (expected_match.contains(component)) {
      expected = expected_match[component];
    } else {
      // The default for an unlisted component is that of a wildcard that matched nothing: empty
      // input and a group "0" holding "". A component that is exactly empty has no wildcard, so
      // its groups stay empty.
      expected = {{"input", ""}, {"groups", json::object()}};
      if (!lists(entry, "exactly_empty_components", component)) {
        expected["groups"]["0"] = "";
      }
    }
    const shell::UrlPatternComponentResult& actual = component_result(result, component);
    json actual_json = {{"input", actual.input}, {"groups", json::object()}};
    for (const auto& [name, value] : actual.groups) {
      // A group that took no part becomes null, which keeps it distinct from one that matched the
      // empty string.
      actual_json["groups"][name] = value ? json(*value) : json(nullptr);
    }
    if (actual_json != expected) {
      fail("exec()." + component + " is " + actual_json.dump() + ", expected " + expected.dump());
    }
  }
  return failures;
}

TEST(UrlPatternConformance, PassesTheWebPlatformTestData) {
  const std::filesystem::path path =
      std::filesystem::path(PELLORA_CONFORMANCE_DIR) / "urlpatterntestdata.json";
  // Missing data skips the test instead of failing it, so the suite can run without the shared
  // folder.
  if (!std::filesystem::exists(path)) {
    GTEST_SKIP() << "conformance data not found at " << path
                 << " (the shared conformance folder sits beside the checkout)";
  }
  std::ifstream file(path);
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a string.
  const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const json data = json::parse(replace_lone_surrogates(raw));
  ASSERT_TRUE(data.is_array());
  std::size_t passed = 0;
  std::size_t excepted = 0;
  std::size_t failed = 0;
  for (std::size_t index = 0; index < data.size(); ++index) {
    const json& entry = data[index];
    // Elements that are not objects hold no test case, and they enter none of the three totals.
    if (!entry.is_object()) {
      continue;
    }
    // The compact dump of the pattern arguments is the key into kKnownExceptions. The JSON library
    // sorts object keys, so an exception must be written in that form, not as it appears in the
    // data.
    const std::string name = entry["pattern"].dump();
    const std::vector<std::string> failures = run_entry(entry);
    const auto exception = kKnownExceptions.find(name);
    // An excepted entry still runs and must still fail, so an exception that is no longer needed
    // makes the test fail until it is removed.
    if (exception != kKnownExceptions.end()) {
      ++excepted;
      EXPECT_FALSE(failures.empty())
          << "entry " << index << " " << name << " passes now; remove it from the exceptions";
      continue;
    }
    if (failures.empty()) {
      ++passed;
      continue;
    }
    ++failed;
    std::string text;
    for (const std::string& failure : failures) {
      text += "\n  " + failure;
    }
    // Does not stop the test, so one run reports every failing entry along with all its reasons.
    ADD_FAILURE() << "entry " << index << " pattern " << name << " inputs "
                  << entry.value("inputs", json::array()).dump() << text;
  }
  std::printf("URL pattern conformance: %zu passed, %zu known exceptions, %zu failed\n", passed,
              excepted, failed);
}

}  // namespace
