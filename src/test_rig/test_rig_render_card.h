// The render test card (FRAMEWELL_TEST_RIG builds only): the page "render-test-card.html" of the
// built-in file scheme, which keeps the render page contract with a known picture, and the switch
//   FRAMEWELL_TEST_RENDER_CARD=<mode>   every render URL opens the card in place of "index.html",
//                                       with "&testCard=<mode>" appended
// Modes: "plain" (signals every frame it paints), "stale-probe" (its readiness band shows frame
// n + 1), "never" (never signals), "once" (signals only its first frame).
//
// The card paints grey rgb(L, L, L), L = 16 + 16 × (frame mod 14), over the viewport, the top-left
// quarter (⌊w/2⌋ × ⌊h/2⌋) #ff0000, and above the viewport the readiness band when the URL asks for
// one. Release builds serve `bundle` unchanged and install nothing.
#pragma once

#include <utility>

#include "webview/app.h"

namespace fw {

// Main thread, while the shell is set up: sets the shell's file provider to `bundle` (with the card
// in rig builds) and, when the switch is set, the render page rewrite.
#if FRAMEWELL_TEST_RIG
void serve_bundle_files(webview::App& app, webview::FileProvider bundle);
#else
inline void serve_bundle_files(webview::App& app, webview::FileProvider bundle) { app.set_file_provider(std::move(bundle)); }
#endif

}  // namespace fw
