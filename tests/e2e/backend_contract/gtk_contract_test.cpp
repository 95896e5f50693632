// The shell's contract over the GTK backend: real windows on this process's main thread, on the
// display the e2e harness gives (tests/e2e/test_backend_contract.py runs one case per process,
// since a process has one GTK main loop).

#include <gtest/gtest.h>

#include <memory>

#include "shell/backend.h"

namespace backend_contract {

struct GtkFlavour {
  static std::unique_ptr<shell::Backend> make_backend() { return shell::make_default_backend(); }
};

using ContractFlavours = ::testing::Types<GtkFlavour>;

}  // namespace backend_contract

#include "headless/backend_contract/contract_cases.h"
