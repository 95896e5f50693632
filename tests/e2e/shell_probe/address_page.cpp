#include "probe_page.h"

namespace shell_probe {

// One document that moves through addresses of its own without being replaced: it replaces its
// history entry, pushes entries (also under another path), follows fragments and steps back and
// forward among those entries, by itself and by the window. After each move it calls with the
// address it is at, which every call must run as; last it goes to "?next", calling as it is
// hidden.
const std::string_view kAddressPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Shell Probe</title></head>
<body><p id="status">addresses</p>
<script src="report.js"></script>
<script>
var calls = [];
async function call(step) {
  var got = await settle(probe.invoke('echo', {text: step + ' ' + location.href}));
  calls.push({step: step, at: location.href, ok: got.ok, error: got.error});
}
// The entries a step in the history reaches: the step is taken once the document is told.
function stepped(event, go) {
  var told = new Promise(function (resolve) {
    window.addEventListener(event, resolve, {once: true});
  });
  go();
  return told;
}
var moves = [
  ['replaced', function () { history.replaceState(null, '', 'addresses.html?replaced'); }],
  ['pushed', function () { history.pushState(null, '', 'addresses.html?pushed'); }],
  ['pushed elsewhere', function () { history.pushState(null, '', 'elsewhere/deeper.html?p'); }],
  ['replaced elsewhere', function () { history.replaceState(null, '', '/other.html?r'); }],
  ['fragment', function () { return stepped('hashchange', function () { location.hash = 'f'; }); }],
  ['fragment replaced', function () { history.replaceState(null, '', '#g'); }],
  ['back', function () { return stepped('popstate', function () { history.back(); }); }],
  ['back twice', function () { return stepped('popstate', function () { history.go(-2); }); }],
  ['forward', function () { return stepped('popstate', function () { history.forward(); }); }],
  // Steps the window takes, as from its menu.
  ['window back', function () {
    return stepped('popstate', function () { probe.invoke('step', {to: 'back'}); });
  }],
  ['window forward', function () {
    return stepped('popstate', function () { probe.invoke('step', {to: 'forward'}); });
  }],
  ['replaced after steps', function () { history.replaceState(null, '', '/addresses.html?z'); }],
  ['pushed after steps', function () { history.pushState(null, '', '/addresses.html?last'); }],
];
(async function () {
  if (!await report('ready', {url: location.href})) {
    // The window reloads the document once it trusts the report's host.
    return;
  }
  if (location.search === '?next') {
    // The document the moving one went to.
    await call('next');
    await report('next', calls);
    return;
  }
  await call('start');
  for (var move of moves) {
    await move[1]();
    await call(move[0]);
  }
  await report('addresses', calls);
  // Last it goes to another document, calling as it is hidden, still at its own last address.
  window.addEventListener('pagehide', function () { call('hidden'); });
  location.href = 'addresses.html?next';
})();
</script>
</body></html>
)HTML";

}  // namespace shell_probe
