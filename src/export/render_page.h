// The address of the render page that every export's render window opens: "index.html?<query>",
// or what a page rewrite installed at start-up makes of it (the test rig's render test card). Any
// thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace fw::exports {

// Answers the address for the render page's `query`; installed once, before the first export.
using RenderPageRewrite = std::function<std::string(std::string_view query)>;
void set_render_page_rewrite(RenderPageRewrite rewrite);

// "index.html?" + `query`, unless a rewrite is installed.
std::string render_page_address(std::string_view query);

}  // namespace fw::exports
