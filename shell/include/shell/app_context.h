#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "shell/page_table.h"
#include "shell/semver.h"

namespace shell {

class CommandAccessTables;  // shell/command_access.h

// The program's settings that the shell reads. Anything not listed keeps the shell's default.
struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;       // e.g. a reverse-DNS bundle identifier
  std::string pages_directory;  // where the built-in pages came from (informational)
  std::vector<std::string> bundle_icons;
  nlohmann::json plugins = nlohmann::json::object();  // plugin name -> its settings
  // PEM text of certificate authorities the web views trust besides the system's (empty: none).
  std::string extra_trusted_ca_pem;
  // Hosts whose certificates are checked against those authorities as soon as the application
  // starts, so that the first page of each needs no second try (empty: none).
  std::vector<std::string> extra_trusted_hosts;
};

struct PackageInfo {
  std::string name;
  Version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// A 32-bit RGBA image kept in the program image.
struct RgbaImage {
  std::span<const std::uint8_t> pixels;  // width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Everything fixed at build time that the shell needs to run the program. The shell owns it
// once the application is built and never changes it.
struct AppContext {
  AppConfig config;
  PageTable pages;
  RgbaImage default_window_icon;
  PackageInfo package;
  std::shared_ptr<const CommandAccessTables> access;
  std::vector<std::string> plugin_global_scripts;
};

}  // namespace shell
