#pragma once

#include <string_view>

namespace shell_probe {

// The probe's one page: it calls commands, listens for menu events and reports every outcome
// to the demo service's report journal.
extern const std::string_view kProbePage;

}  // namespace shell_probe
