#include "probe_page.h"

namespace shell_probe {

// A built-in page that leaves for a page of the demo service, which calls without pause as it
// sends the window back to "?back" here: a document of another origin that the window leaves
// for the built-in pages.
const std::string_view kCrossingPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Shell Probe</title></head>
<body><p id="status">crossing</p>
<script src="report.js"></script>
<script>
(async function () {
  if (!await report('ready', {url: location.href})) {
    // The window reloads the document once it trusts the report's host.
    return;
  }
  if (location.search === '?back') {
    await report('back', await settle(probe.invoke('echo', {text: 'back'})));
    return;
  }
  await report('leaving', await settle(probe.invoke('echo', {text: 'leaving'})));
  location.href = 'https://localhost/pricing?away';
})();
</script>
</body></html>
)HTML";

}  // namespace shell_probe
