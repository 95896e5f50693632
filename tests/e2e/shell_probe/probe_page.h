#pragma once

#include <string_view>

namespace shell_probe {

// The script every page loads first, as "report.js": `report` and `settle`.
extern const std::string_view kPageHelpers;

// The probe's main page: it calls commands, listens for menu events and reports every outcome
// to the demo service's report journal.
extern const std::string_view kProbePage;

// Two documents of one origin that walk the window's history back and forth, calling each
// time they are shown.
extern const std::string_view kHistoryPage;

// One document that moves through addresses of its own, calling after each move.
extern const std::string_view kAddressPage;

// A built-in page that leaves for a page of another origin, which sends the window back.
extern const std::string_view kCrossingPage;

// Documents that go to an address past the longest calls are judged by and come back from it,
// calling at each address.
extern const std::string_view kRecoverPage;
extern const std::string_view kRecoverNextPage;

}  // namespace shell_probe
