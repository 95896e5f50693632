#include "probe_page.h"

namespace shell_probe {

// Documents that go to an address far past the longest the bridge judges calls by, and come
// back from it: each call's outcome is reported with the address it was made at. The window's
// name carries the stage across documents.
const std::string_view kRecoverPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Shell Probe</title></head>
<body><p id="status">recover</p>
<script src="report.js"></script>
<script>
var far = 'x'.repeat(3 * 1024 * 1024);
var calls = [];
async function call(step) {
  var got = await settle(probe.invoke('echo', {text: step}));
  var at = location.href.length > 4096 ? 'long ' + location.href.length : location.href;
  calls.push({step: step, at: at, ok: got.ok, error: got.error});
}
function popped(go) {
  var told = new Promise(function (resolve) {
    window.addEventListener('popstate', resolve, {once: true});
  });
  go();
  return told;
}
window.addEventListener('pageshow', async function (event) {
  if (window.name !== 'next') { return; }
  // Shown again from the window's history, at the entry it left the long one for.
  window.name = 'done';
  await call('restored ' + event.persisted);
  await report('restored', calls);
});
(async function () {
  if (window.name === 'next' || window.name === 'done') { return; }
  if (!await report('ready', {url: location.href})) {
    // The window reloads the document once it trusts the report's host.
    return;
  }
  if (location.search === '?start') {
    await call('start');
    // The longest address calls are judged by, then one unit longer.
    var base = 'app://localhost/recover.html?', limit = 2 * 1024 * 1024;
    history.pushState(null, '', base + 'y'.repeat(limit - base.length));
    await call('pushed longest');
    history.pushState(null, '', base + 'y'.repeat(limit + 1 - base.length));
    await call('pushed past the longest');
    history.pushState(null, '', 'recover.html?' + far);
    await call('pushed long');
    history.replaceState(null, '', 'recover.html?short');
    await call('replaced short');
    await popped(function () { history.pushState(null, '', 'recover.html?other'); history.back(); });
    await call('stepped back');
    await report('first', calls);
    // A reload commits the document again, at the short address.
    location.reload();
  } else if (location.search === '?short') {
    await call('reloaded');
    await popped(function () { location.hash = far; });
    await call('long fragment');
    await popped(function () { history.back(); });
    await call('fragment left');
    await report('second', calls);
    location.href = 'recover-next.html';
  }
})();
</script>
</body></html>
)HTML";

// The document the window goes to from the one that was at the long fragment: it calls, then
// has the window step back, which shows that document again from the history's cache.
const std::string_view kRecoverNextPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Shell Probe</title></head>
<body><p id="status">recover next</p>
<script src="report.js"></script>
<script>
(async function () {
  var got = await settle(probe.invoke('echo', {text: 'next'}));
  await report('next', {ok: got.ok, error: got.error, at: location.href});
  window.name = 'next';
  history.back();
})();
</script>
</body></html>
)HTML";

}  // namespace shell_probe
