/*
 * Fills the application context with fixed identity texts and the build's TOVIX_VERSION; never
 * fails.
 */
#include "app/hooks.hpp"

namespace tovix::app {

Result<platform::AppContext> build_app_context() {
  platform::AppContext c;
  c.identifier = "cn.tovix.windows";
  c.product_name = "Tovix";
  c.version = TOVIX_VERSION;
  return c;
}

}  // namespace tovix::app
