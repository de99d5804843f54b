// Switches of a WebKitGTK view, reached through C functions that take the view as an opaque
// pointer (a WebKitWebView*). Main thread.
#pragma once

#include <cstdint>

extern "C" {
// Turns the "WebGPU" feature on when the settings list it; otherwise nothing changes.
void framewell_enable_webgpu(void* web_view);
// 1: the view's window keeps painting while hidden (a managed window, mapped without focus or
// input and asked to stand past every monitor); −2: it cannot; −1: not a web view.
int32_t framewell_disable_window_occlusion_detection(void* web_view);
// 1: the view's content process was terminated; −1: not a web view.
int32_t framewell_terminate_web_content_process(void* web_view);
}
