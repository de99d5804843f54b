/*
 * Puts a self-contained test page in front of the bundle's file provider and, when the environment
 * asks for it, sends the render URLs to that page. The provider answers the card's path itself and
 * hands every other request to the bundle. The page reads size, session, frame and mode from its
 * query, paints, and, if its mode allows, signals two animation frames later, so that the painted
 * frame has had its turn on screen. The function it leaves on window repeats this for each further
 * frame.
 */
#include "test_rig/test_rig_render_card.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "common/percent_coding.h"
#include "export/render_page.h"
#include "webview/uri.h"

namespace fw {

namespace {

// Worked values for the page at this path: frame 37 gives level 16 + 16 × 9 = 160 and check byte
// 0xa5 ^ 0x25 = 0x80; stale-probe keeps that grey but encodes 38, with check 0x83. Marker, frame
// and check fill the band's 32 cells, and the check covers only the low 16 frame bits.
constexpr std::string_view kCardPath = "/render-test-card.html";

// The card. Its console lines start with "[render-test-card]" (with FRAMEWELL_TEST_PAGE_CONSOLE=1
// they reach standard error as "CONSOLE LOG …").
constexpr std::string_view kCard = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Render Test Card</title>
<style>
  html, body { margin: 0; padding: 0; overflow: hidden; background: #000; }
  #band { position: absolute; left: 0; top: 0; display: flex; }
  #band div { flex: 1 1 0; height: 100%; }
  #viewport { position: absolute; left: 0; overflow: hidden; }
  #quarter { position: absolute; left: 0; top: 0; background: #ff0000; }
</style></head>
<body><div id="band"></div><div id="viewport"><div id="quarter"></div></div>
<script>
(() => {
  'use strict';
  const query = new URLSearchParams(location.search);
  const number = (key, fallback) => { const v = Number(query.get(key)); return Number.isFinite(v) ? v : fallback; };
  const mode = query.get('testCard') || 'plain';
  const width = number('width', 0);
  const height = number('height', 0);
  const session = number('renderSession', 0);
  const band = query.get('readyProbe') === 'top-row' ? Math.max(0, number('readyProbeHeight', 0)) : 0;
  console.log('[render-test-card] ' + location.search);

  const bandEl = document.getElementById('band');
  const viewport = document.getElementById('viewport');
  const quarter = document.getElementById('quarter');
  bandEl.style.width = width + 'px';
  bandEl.style.height = band + 'px';
  viewport.style.top = band + 'px';
  viewport.style.width = width + 'px';
  viewport.style.height = height + 'px';
  quarter.style.width = Math.floor(width / 2) + 'px';
  quarter.style.height = Math.floor(height / 2) + 'px';
  const cells = [];
  for (let i = 0; i < 32 && band > 0; i++) cells.push(bandEl.appendChild(document.createElement('div')));

  // Marker 1010, the 20-bit frame least significant bit first, then the check byte.
  const probeBits = (v) => {
    v &= 0xfffff;
    const check = 0xa5 ^ (v & 0xff) ^ ((v >> 8) & 0xff);
    const bits = [1, 0, 1, 0];
    for (let i = 0; i < 20; i++) bits.push((v >> i) & 1);
    for (let i = 0; i < 8; i++) bits.push((check >> i) & 1);
    return bits;
  };
  const paint = (n) => {
    const level = 16 + 16 * (n % 14);
    viewport.style.background = `rgb(${level},${level},${level})`;
    const bits = probeBits(mode === 'stale-probe' ? n + 1 : n);
    cells.forEach((cell, i) => { cell.style.background = bits[i] ? '#ffffff' : '#000000'; });
  };
  let signals = 0;
  const signalAfterPaint = (n) => {
    requestAnimationFrame(() => requestAnimationFrame(() => {
      if (mode === 'never' || (mode === 'once' && signals > 0)) return;
      signals++;
      window.__FRAMEWELL__.invoke('signal_render_ready', { frame: n, session })
        .catch((e) => console.error('[render-test-card] signal failed: ' + e));
    }));
  };
  window.__FRAMEWELL_SET_FRAME = (n) => { paint(n); signalAfterPaint(n); };
  const first = number('frame', 0);
  paint(first);
  signalAfterPaint(first);
})();
</script></body></html>
)HTML";

webview::Response card_response() {
  webview::Response response;
  response.mime = "text/html";
  // With no stored copy, every opening loads the card anew from this response.
  response.headers.push_back({"Cache-Control", "no-store"});
  response.body.assign(kCard.begin(), kCard.end());
  return response;
}

}  // namespace

void serve_bundle_files(webview::App& app, webview::FileProvider bundle) {
  // The card's path is tested first, so it hides a bundle file of that name. The provider is set
  // before the switch is read: the card can be opened by its URL even when no rewrite is
  // installed.
  app.set_file_provider([bundle = std::move(bundle)](const webview::SchemeRequest& request) {
    if (webview::path_of(request.uri) == kCardPath) return card_response();
    return bundle(request);
  });
  const char* mode = std::getenv("FRAMEWELL_TEST_RENDER_CARD");
  if (mode == nullptr || *mode == '\0') return;
  // The mode is read once, at set-up, and encoded, so an ampersand in it adds no parameter. With
  // mode once, the query frame=3 becomes render-test-card.html?frame=3&testCard=once.
  exports::set_render_page_rewrite([suffix = "&testCard=" + percent_encode_component(mode)](std::string_view query) {
    return "render-test-card.html?" + std::string(query) + suffix;
  });
}

}  // namespace fw
