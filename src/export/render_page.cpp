/*
 * Builds the render page's address, passing the query through one process-wide rewrite function
 * when one is installed.
 */
#include "export/render_page.h"

#include <mutex>

namespace fw::exports {
namespace {

struct RewriteSlot {
  std::mutex mutex;
  RenderPageRewrite rewrite;  // guarded by mutex
};

RewriteSlot& slot() {
  static auto* shared = new RewriteSlot();  // lives for the whole process
  return *shared;
}

}  // namespace

void set_render_page_rewrite(RenderPageRewrite rewrite) {
  std::lock_guard lock(slot().mutex);
  slot().rewrite = std::move(rewrite);
}

std::string render_page_address(std::string_view query) {
  RenderPageRewrite rewrite;
  {
    // Copied out so that the rewrite runs unlocked and may itself call back into this module.
    std::lock_guard lock(slot().mutex);
    rewrite = slot().rewrite;
  }
  if (rewrite) return rewrite(query);
  return "index.html?" + std::string(query);
}

}  // namespace fw::exports
