/*
 * Settles whether windows paint with GL or in software, from an environment override or the name
 * of the machine's GL renderer. paint_path() tries the override first and starts EGL only when
 * that does not decide; decide_paint_path() turns either input into a path and a reason. The
 * result sits in a function-local static, written once and read by later callers. The probe builds
 * its own small context and takes it down before returning.
 */
#include "shell/paint_path.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include <EGL/egl.h>
#include <GLES2/gl2.h>

namespace fw::shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for a negative argument other than EOF, so each byte is taken as
  // unsigned char.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_software_renderer(const std::string& renderer) {
  const std::string name = lower(renderer);
  // The name is already lower case, so these entries must be too; a substring is enough, as
  // drivers add details around it.
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
    if (name.find(soft) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

const char* paint_path_name(PaintPath path) { return path == PaintPath::Software ? "software" : "gl"; }

PaintPathChoice decide_paint_path(const char* forced, const std::optional<std::string>& gl_renderer) {
  if (forced) {
    const std::string value = lower(forced);
    if (value == "gl") return {PaintPath::Gl, "forced by FRAMEWELL_RENDER_PATH"};
    if (value == "software") return {PaintPath::Software, "forced by FRAMEWELL_RENDER_PATH"};
  }
  if (!gl_renderer) return {PaintPath::Software, "no GL"};
  return {is_software_renderer(*gl_renderer) ? PaintPath::Software : PaintPath::Gl, "GL renderer " + *gl_renderer};
}

std::optional<std::string> probe_gl_renderer() {
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return std::nullopt;
  std::optional<std::string> renderer;
  const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  const EGLint surface_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (eglBindAPI(EGL_OPENGL_ES_API) && eglChooseConfig(display, config_attributes, &config, 1, &configs) && configs > 0) {
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    EGLSurface surface = eglCreatePbufferSurface(display, config, surface_attributes);
    if (context != EGL_NO_CONTEXT && surface != EGL_NO_SURFACE && eglMakeCurrent(display, surface, surface, context)) {
      if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer = text;
      // A context or surface that is still current is not freed by the destroy calls below, so it
      // is released first.
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
  }
  eglTerminate(display);
  eglReleaseThread();
  return renderer;
}

const PaintPathChoice& paint_path() {
  static PaintPathChoice choice;
  static std::once_flag once;
  std::call_once(once, [] {
    const char* forced = std::getenv("FRAMEWELL_RENDER_PATH");
    const std::string value = forced ? lower(forced) : std::string();
    // A valid override skips the probe, and the nullopt is then not looked at. Another value, such
    // as "vulkan", becomes nullptr here and the renderer decides.
    choice = value == "gl" || value == "software" ? decide_paint_path(forced, std::nullopt)
                                                  : decide_paint_path(nullptr, probe_gl_renderer());
    std::printf("[paint-path] %s (%s)\n", paint_path_name(choice.path), choice.reason.c_str());
    std::fflush(stdout);
  });
  return choice;
}

}  // namespace fw::shell
