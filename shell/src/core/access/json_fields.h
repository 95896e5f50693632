#pragma once

// Small readers for JSON objects that report which field did not fit.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/result.h"

namespace shell::access {

// The string under `key`; an error naming `where` when it is missing or not a string.
inline Result<std::string> required_string(const nlohmann::json& object, const char* key,
                                           const std::string& where) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) {
    return Error{where + ": \"" + key + "\" must be a string"};
  }
  return found->get<std::string>();
}

// The string under `key`, or "" when it is missing or null.
inline Result<std::string> optional_string(const nlohmann::json& object, const char* key,
                                           const std::string& where) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) {
    return std::string();
  }
  if (!found->is_string()) {
    return Error{where + ": \"" + key + "\" must be a string"};
  }
  return found->get<std::string>();
}

// The array of strings under `key`, or an empty list when it is missing.
inline Result<std::vector<std::string>> string_list(const nlohmann::json& object, const char* key,
                                                    const std::string& where) {
  const auto found = object.find(key);
  if (found == object.end()) {
    return std::vector<std::string>();
  }
  if (!found->is_array()) {
    return Error{where + ": \"" + key + "\" must be an array of strings"};
  }
  std::vector<std::string> values;
  for (const nlohmann::json& item : *found) {
    if (!item.is_string()) {
      return Error{where + ": \"" + key + "\" must be an array of strings"};
    }
    values.push_back(item.get<std::string>());
  }
  return values;
}

}  // namespace shell::access
