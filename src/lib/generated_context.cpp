/*
 * Supplies the fixed product name, version and identifier used at start-up.
 */
#include "lib/generated_context.h"

namespace fw {

GeneratedContext generate_app_context() {
  return GeneratedContext{.product_name = "Framewell", .version = "0.3.1", .identifier = "app.framewell"};
}

}  // namespace fw
