#pragma once

#include <string>

namespace pellora {

// The script that every service window runs in its top-level document (registered for the
// top-level document only). It leaves in-app links, mail and phone links and links with a
// "download" attribute to the web view, and opens every other web address with
// window.open(address, "_blank", "noopener"), which the new-window handler turns over to the
// default browser. The service host and the app page scheme are written into the text.
std::string link_click_script();

}  // namespace pellora
