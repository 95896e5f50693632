// The shell's contract over the in-memory backend.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "headless/headless_backend.h"
#include "shell/backend.h"
#include "shell/headless.h"

namespace backend_contract {

struct HeadlessFlavour {
  static std::unique_ptr<shell::Backend> make_backend() {
    shell::headless::HeadlessOptions options;
    options.config_directory = settings_folder();
    return std::make_unique<shell::headless::HeadlessBackend>(std::move(options));
  }

  // One folder for the whole run, as a desktop's settings folder would be.
  static std::string settings_folder() {
    static const std::string folder = [] {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "backend-contract-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
      }
      return pattern;
    }();
    return folder;
  }
};

using ContractFlavours = ::testing::Types<HeadlessFlavour>;

}  // namespace backend_contract

#include "headless/backend_contract/contract_cases.h"
