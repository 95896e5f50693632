#include "probe_page.h"

namespace shell_probe {

// What every probe page uses: `report` sends an outcome to the demo service's report journal
// (its promise gives nothing when the journal cannot be reached), and `settle` turns a call's
// promise into {ok, value} or {ok, error}.
const std::string_view kPageHelpers = R"JS(function report(kind, data) {
  return fetch('https://localhost/__report', {method: 'POST',
      headers: {'Content-Type': 'text/plain'},
      body: JSON.stringify({kind: kind, data: data, page: location.pathname})})
    .catch(function () {});
}
async function settle(promise) {
  try {
    return {ok: true, value: await promise};
  } catch (error) {
    return {ok: false, error: String(error)};
  }
}
)JS";

}  // namespace shell_probe
