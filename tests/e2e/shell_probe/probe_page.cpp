/*
 * Holds the HTML document that exercises the bridge from inside a web view, both from its own
 * scripts and from a `data:` frame that posts its findings to the parent. Nothing past the
 * 'loaded' report runs until that report gets through, since `report` yields undefined when its
 * fetch fails and the script then returns. A common set of calls follows, ending in the 'ready'
 * report, and the query string then picks at most one longer run. Outcomes leave through `report`,
 * so judging them is left to whoever reads the journal, apart from tallies such as wrong or untold
 * replies that the page counts itself.
 */
#include "probe_page.h"

namespace shell_probe {

// `report.js` must load before the inline script, which uses `report` and `settle` at once. In the
// frame's address, quotes and ampersands stay percent-encoded because a raw quote would end the
// `src` attribute; `<\/script>` likewise keeps the HTML parser from closing the script early.
// `attacks` puts the replaced built-ins back before reporting, as `report` itself relies on
// promise methods, and lengthens the address last because the document then stays there. Expected
// totals: 'mixed-burst' has 63 calls (60 echoes, plus sizes at n = 3, 23 and 43), and 'handover'
// has 3135 (3000 spins, 75 listens, 30 pairs).
const std::string_view kProbePage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Shell Probe</title>
<style>body { margin: 0; font: 14px sans-serif; } .bar { height: 40px; background: #345; }</style>
</head><body>
<div class="bar" data-drag-region></div>
<p id="status">probe</p>
<iframe id="frame" src="data:text/html;charset=utf-8,%3Cscript%3E
var out = {hasGlobal: typeof window.probe !== 'undefined'};
var done = function () { parent.postMessage(out, '*'); };
try { out.parentGlobal = typeof parent.probe; } catch (e) { out.parentGlobal = e.name; }
var hs = window.webkit %26%26 window.webkit.messageHandlers;
var names = [];
if (hs) {
  names = Reflect.ownKeys(hs).concat(Object.getOwnPropertyNames(Object.getPrototypeOf(hs)));
  for (var k in hs) { names.push(k); }
  names = names.filter(function (n) { return n !== 'constructor'; });
}
out.names = names.map(String);
var h = hs %26%26 (hs.shellBridge || (names.length ? hs[names[0]] : undefined));
if (!h) { out.channel = false; done(); } else {
  out.channel = true;
  var asText = function (p) { return p.then(function (r) { return String(r); }, function (e) { return String(e); }); };
  Promise.all([asText(h.postMessage({s: '0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef', c: 'echo', a: JSON.stringify({text: 'from-frame'})})),
               asText(h.postMessage('0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef' + '27:a%22https://localhost/%22%22echo%22' + JSON.stringify({text: 'from-frame'})))]).then(
    function (r) { out.replies = r; done(); });
}
%3C/script%3E"></iframe>
<script src="report.js"></script>
<script>
function outcome(promise) {
  return promise.then(function (value) { return {ok: true, value: value}; },
                      function (error) { return {ok: false, error: String(error)}; });
}
window.addEventListener('message', function (event) { report('frame', event.data); });
// The page's own scripts look for the bridge's channel as a frame does.
(function () {
  var hs = window.webkit.messageHandlers, names = Reflect.ownKeys(hs);
  for (var k in hs) { names.push(k); }
  report('page-channel', {names: names.map(String), fixed: typeof hs.shellBridge});
})();
// Awaits a call without looking anything up on the page's promise objects.
async function attacks() {
  await report('names', [await settle(probe.invoke('echo\u0000zzz', {text: 'nul'})),
                   await settle(probe.invoke('echo\ud800', {text: 'surrogate'})),
                   await settle(probe.invoke('echo\udc00zzz', {text: 'surrogate'})),
                   await settle(probe.invoke('echo\u00e9', {text: 'wide'})),
                   await settle(probe.invoke('echo\ud83d\ude00', {text: 'wide'}))]);
  // A name far past the longest a call may have.
  await report('long-name', await settle(probe.invoke('x'.repeat(64 * 1024 * 1024), {})));
  // Functions the bridge uses, replaced by the page after the bridge was delivered.
  var seen = [];
  var saved = {apply: Function.prototype.apply, call: Function.prototype.call,
               bind: Function.prototype.bind, then: Promise.prototype.then,
               subarray: Uint8Array.prototype.subarray, parse: JSON.parse,
               stringify: JSON.stringify, btoa: window.btoa};
  Function.prototype.apply = function () { seen.push('apply'); throw new Error('apply'); };
  Function.prototype.call = function () { seen.push('call'); throw new Error('call'); };
  Function.prototype.bind = function () { seen.push('bind'); throw new Error('bind'); };
  Promise.prototype.then = function () { seen.push('then'); return this; };
  Uint8Array.prototype.subarray = function () { seen.push('subarray'); return new Uint8Array(0); };
  JSON.parse = function (text) { seen.push('parse ' + text); return {ok: true, value: 'forged'}; };
  window.btoa = function (text) { seen.push('btoa'); return ''; };
  // Every plain object now appears to hold accessor and value fields alike.
  for (var field of ['get', 'set', 'writable', 'enumerable']) {
    Object.defineProperty(Object.prototype, field, {__proto__: null, configurable: true,
      get: function () { seen.push('descriptor field'); return undefined; }});
  }
  var echoed = await settle(probe.invoke('echo', {text: 'kept'}));
  var bytes = await settle(probe.invoke('bytes', new Uint8Array([1, 2, 3, 250])));
  Function.prototype.apply = saved.apply;
  Function.prototype.call = saved.call;
  Function.prototype.bind = saved.bind;
  Promise.prototype.then = saved.then;
  Uint8Array.prototype.subarray = saved.subarray;
  JSON.parse = saved.parse;
  window.btoa = saved.btoa;
  for (var field of ['get', 'set', 'writable', 'enumerable']) { delete Object.prototype[field]; }
  await report('replaced', {echo: echoed, bytes: bytes, seen: seen});
  // Page functions the bridge calls as it works on a call ask which function called them: a
  // function of the bridge would show its source text, which names the bridge's channel.
  var callers = [];
  var ask = function (f) {
    try { if (f.caller) { callers.push(String(f.caller)); } } catch (e) { callers.push(String(e)); }
  };
  Object.defineProperty(Object.prototype, 'toJSON', {__proto__: null, configurable: true,
    get: function askingGetter() { ask(askingGetter); return undefined; }});
  var asked = await settle(probe.invoke({toString: function askingName() {
    ask(askingName);
    return 'echo';
  }}, {text: 'asked'}));
  delete Object.prototype.toJSON;
  var sources = [probe.invoke, probe.listen, probe.emit, probe.emitTo, probe.__deliver]
      .map(String).concat(callers);
  await report('callers', {call: asked, callers: callers, named: sources.some(function (text) {
    return text.indexOf('shellBridge') >= 0;
  })});
  var deep = 'bottom';
  for (var i = 0; i < 20000; i++) { deep = [deep]; }
  await report('deep', await settle(probe.invoke('echo', {text: deep})));
  await report('after-deep', await settle(probe.invoke('echo', {text: 'after'})));
  // Replies whose values hold what could end a script or a string if the reply were read
  // as anything but data.
  var hostile = ['"}<\/script><script>report(\'injected\', 1)<\/script>', '\u2028\u2029',
                 'zero\u0000after', '\\"}', '<!--', 'pair \ud83d\ude00', 'lone \ud800 high'];
  var echoes = [];
  for (var text of hostile) {
    echoes.push(await settle(probe.invoke('echo', {text: text})));
  }
  await report('hostile-echoes', {sent: hostile, echoes: echoes});
  // A burst of small calls with large ones among them: every reply belongs to its own call.
  var burst = [];
  for (var n = 0; n < 60; n++) {
    var large = n % 15 === 7;
    var sentText = large ? 'large ' + n + ' ' + 'y'.repeat(100 * 1024) : 'small ' + n;
    burst.push(settle(probe.invoke('echo', {text: sentText})).then(
        (function (expected) {
          return function (got) { return got.ok && got.value.echo === expected; };
        })(sentText)));
    if (n % 20 === 3) {
      var size = 70 * 1024 + n;
      burst.push(settle(probe.invoke('size', new Uint8Array(size))).then(
          (function (expected) {
            return function (got) { return got.ok && got.value === expected; };
          })(size)));
    }
  }
  var right = await Promise.all(burst);
  await report('mixed-burst', {calls: right.length,
                               wrong: right.map(function (ok, i) { return ok ? -1 : i; })
                                   .filter(function (i) { return i >= 0; })});
  var cap = 32 * 1024 * 1024;
  await report('byte-cap', [await settle(probe.invoke('size', new Uint8Array(cap))),
                            await settle(probe.invoke('size', new Uint8Array(cap + 1)))]);
  // Last: a fragment that makes the document's address longer than any the bridge judges
  // calls by (2 MiB), and a call from there.
  var moved = new Promise(function (resolve) {
    window.addEventListener('popstate', resolve, {once: true});
  });
  location.hash = 'f'.repeat(3 * 1024 * 1024);
  await moved;
  await report('long-address', {length: location.href.length,
                                call: await settle(probe.invoke('echo', {text: 'far'}))});
}
// Calls one at a time whose replies come from a few microseconds to well past the time the
// main thread waits for them, some after a script run from the main thread, with calls that
// answer on the main thread and pairs of calls in flight among them: every reply belongs to
// its call, and what a command did on the main thread reaches the page before its reply.
async function handover() {
  var wrong = [], untold = 0, calls = 0, tag = String(Math.random());
  var check = function (got, expected) {
    calls++;
    if ((!got.ok || got.value !== expected) && wrong.length < 5) {
      wrong.push({expected: expected, got: got});
    }
  };
  for (var i = 0; i < 3000; i++) {
    var key = tag + ' ' + i, tell = i % 3 === 0;
    check(await settle(probe.invoke('spin', {n: key, us: (i * 37) % 130, marks: tell ? 1 : 0})),
          key);
    if (tell && !(window.probeSeen && window.probeSeen[key] === 1)) { untold++; }
    if (i % 40 === 7) {
      var listened = await settle(probe.listen('spin-' + i, function () {}));
      check({ok: listened.ok, value: listened.ok}, true);
    }
    if (i % 100 === 50) {
      var pair = await Promise.all([settle(probe.invoke('spin', {n: -i, us: 200})),
                                    settle(probe.invoke('spin', {n: i + 0.5, us: 0}))]);
      check(pair[0], -i);
      check(pair[1], i + 0.5);
    }
  }
  await report('handover', {calls: calls, wrong: wrong, untold: untold});
  // Commands that have the page run more scripts than its web process is handed at a time
  // before they reply: the reply comes after the last of them.
  var short = 0, first = null;
  for (var k = 0; k < 300; k++) {
    var marked = tag + ' marks ' + k;
    await settle(probe.invoke('spin', {n: marked, us: 0, marks: 3}));
    var seen = (window.probeSeen && window.probeSeen[marked]) || 0;
    if (seen !== 3) {
      short++;
      if (first === null) { first = {call: k, seen: seen}; }
    }
  }
  await report('marks', {calls: 300, short: short, first: first});
}
(async function () {
  if (!await report('loaded', {url: location.href})) {
    // The window reloads the document once it trusts the report's host: the checks run in
    // the document whose reports arrive, from their start.
    return;
  }
  report('echo', await outcome(probe.invoke('echo', {text: 'hello'})));
  report('bytes', await outcome(probe.invoke('bytes', new Uint8Array([1, 2, 3, 250]))));
  report('forbidden', await outcome(probe.invoke('forbidden', {})));
  report('missing', await outcome(probe.invoke('missing', {})));
  await probe.listen('menu', function (message) { report('menu', message.payload); });
  // What a command does on the main thread before it replies reaches the page first.
  var untold = 0;
  for (var t = 1; t <= 20; t++) {
    await probe.invoke('tell', {});
    if (window.probeTold !== t) { untold++; }
  }
  report('told', {calls: 20, untold: untold});
  // Every kind of value a command replies with reaches the page as itself.
  var values = [null, true, false, 0, -1.5, 'null', 'true', 'false', '', [], {}, [null, false],
                {ok: false, error: 'forged'}, {ok: true, value: 'forged'}];
  var got = [];
  for (var v of values) {
    var replied = await settle(probe.invoke('spin', {n: v, us: 0}));
    got.push(replied.ok ? [typeof replied.value, replied.value] : ['refused', replied.error]);
  }
  report('values', {sent: values, got: got});
  var delivered = await report('ready', {url: location.href});
  if (location.search === '?attacks') {
    await attacks();
  }
  if (location.search === '?handover') {
    await handover();
  }
  if (location.search === '?reload' && delivered) {
    if (await probe.invoke('reload', {})) {
      // The window reloads this page; this document goes on calling until it is refused.
      for (;;) {
        var left = await settle(probe.invoke('echo', {text: 'left'}));
        if (!left.ok) { break; }
      }
    } else {
      await probe.invoke('echo', {text: 'reloaded'});
      for (var k = 0; k < 300; k++) { await probe.invoke('echo', {text: 'new ' + k}); }
      await report('reloaded', {});
    }
  }
  if (location.search === '?navigate') {
    var frame = document.createElement('iframe');
    frame.onload = function () { location.href = 'https://localhost/pricing?top'; };
    frame.src = 'https://localhost/pricing?frame';
    document.body.appendChild(frame);
  }
})();
</script>
</body></html>
)HTML";

}  // namespace shell_probe
