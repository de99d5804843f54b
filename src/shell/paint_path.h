// How windows paint on this machine: with GL compositing and WebGL video surfaces where WebKit's GL
// is a real GPU, without both where it is a software renderer (llvmpipe, softpipe, swrast) or where
// there is no GL. Decided once per process, before the first window.
#pragma once

#include <optional>
#include <string>

namespace fw::shell {

enum class PaintPath { Gl, Software };

struct PaintPathChoice {
  PaintPath path = PaintPath::Gl;
  std::string reason;  // for the log line: the renderer, "no GL" or the override
};

// Pure decision. `forced`: the value of FRAMEWELL_RENDER_PATH ("gl" or "software"; anything else
// is ignored); `gl_renderer`: GL_RENDERER of the machine's GL, none when GL cannot start.
PaintPathChoice decide_paint_path(const char* forced, const std::optional<std::string>& gl_renderer);

// GL_RENDERER of an EGL context on the default display, as WebKit would get it; none when EGL or
// GLES cannot start. Any thread; takes tens of milliseconds.
std::optional<std::string> probe_gl_renderer();

// The process's choice: decided on the first call (probing GL unless FRAMEWELL_RENDER_PATH forces
// it) and logged once to stdout as "[paint-path] …". Thread-safe.
const PaintPathChoice& paint_path();

// "gl" or "software": the value pages read as `window.__FRAMEWELL_PAINT_PATH`.
const char* paint_path_name(PaintPath path);

}  // namespace fw::shell
