#include "probe_page.h"

namespace shell_probe {

// Two documents of one origin, "?a" and "?b", that walk the window's history: a goes to b by a
// link's kind of navigation, b has the window step back to a, a has it step forward to b. Each
// document makes calls every time it is shown and reports what it got, with the script state
// it kept, and calls all the time it runs, marking the calls it makes once it has been hidden.
const std::string_view kHistoryPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Shell Probe</title></head>
<body><p id="status">history</p>
<script src="report.js"></script>
<script>
var page = location.search.slice(1);
// Script state a document keeps only if the window keeps the document itself.
var born = String(Math.random()), shows = 0, hidden = false;
var loop = {sent: 0, passed: 0, sentHidden: 0, passedHidden: 0, refused: []};
// One call, named for the document and for whether it had been hidden when it was sent: a
// document's calls as it is hidden run as its own, before the next document commits.
async function call(name) {
  var late = hidden;
  var got = await settle(probe.invoke('echo', {text: page + ' ' + name + (late ? ' hidden' : '')}));
  loop.sent++;
  if (late) { loop.sentHidden++; }
  if (got.ok) {
    loop.passed++;
    if (late) { loop.passedHidden++; }
  } else if (loop.refused.length < 5) {
    loop.refused.push({call: name, hidden: late, error: got.error});
  }
}
// Calls for as long as the document runs, from its first showing until twenty calls have
// passed in its second.
async function keepCalling() {
  for (var k = 0; shows < 2 || loop.passed < loop.before + 20; k++) {
    await call('loop ' + k);
  }
  await Promise.all(hideCalls);
  await report('loop', {page: page, loop: loop});
}
var looping = null;
async function callUntilHidden() {
  for (var k = 0; !hidden; k++) {
    await settle(probe.invoke('echo', {text: page + ' leaving ' + k}));
  }
}
// Nothing is loaded here: a document with a load under way is not kept for the history.
var hides = [];
var hideCalls = [];
window.addEventListener('pagehide', function (event) {
  hidden = true;
  hides.push(event.persisted);
  // A call from the document as it is hidden.
  if (looping) { hideCalls.push(call('hide ' + hides.length)); }
});
window.addEventListener('pageshow', async function (event) {
  hidden = false;
  var show = ++shows;
  // The calls from here on are the ones of this showing.
  loop.before = loop.passed;
  var echo = await settle(probe.invoke('echo', {text: page + ' shown ' + show}));
  var toldBefore = window.probeTold || 0;
  var tell = await settle(probe.invoke('tell', {}));
  var delivered = await report('shown', {page: page, show: show, persisted: event.persisted,
      born: born, hides: hides, echo: echo, tell: tell,
      told: (window.probeTold || 0) - toldBefore});
  if (!delivered) {
    // The window reloads the document once it trusts the report's host.
    return;
  }
  if (show === 1) {
    looping = keepCalling();
  }
  if (page === 'a' && show === 1) {
    // a goes on calling while the window loads b.
    location.href = 'history.html?b';
  } else if (page === 'b' && show === 1) {
    // b goes on calling while the window steps back.
    await settle(probe.invoke('step', {to: 'back'}));
  } else if (page === 'a' && show === 2) {
    // a, its calls counted, goes on calling while the window steps forward.
    await looping;
    callUntilHidden();
    await settle(probe.invoke('step', {to: 'forward'}));
  }
});
</script>
</body></html>
)HTML";

}  // namespace shell_probe
