/*
 * Binds the project loader and the screenshot inliner into one shared BundleLibrary, built on the
 * first call.
 */
#include <string>

#include "editor/recording_editor.h"
#include "library/project_bundle.h"
#include "library/screenshot_bundle_loader.h"

namespace fw::editor {

const BundleLibrary& project_bundle_library() {
  static const BundleLibrary library{library::load_project_bundle, library::inline_screenshot_data_url};
  return library;
}

}  // namespace fw::editor
