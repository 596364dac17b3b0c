/*
 * Keeps one optional set of connection hooks behind a mutex and hands it out by shared pointer, so
 * a connection that has fetched the set keeps it while another is installed or cleared. Each
 * change also drops the shared TLS configuration.
 */
#include "wire/hooks.hpp"

#include <mutex>

namespace tovix::maillib {

namespace {
std::mutex hooks_mutex;
std::shared_ptr<const testing::WireTestHooks> installed;
}  // namespace

std::shared_ptr<const testing::WireTestHooks> detail::wire_hooks() {
  std::lock_guard lock(hooks_mutex);
  return installed;
}

void testing::set_wire_hooks(WireTestHooks hooks) {
  {
    std::lock_guard lock(hooks_mutex);
    installed = std::make_shared<const WireTestHooks>(std::move(hooks));
  }
  // Runs after the lock is released: the mutex isn't recursive, so a wire_hooks() call in there
  // would deadlock.
  detail::reset_tls_config();
}

void testing::clear_wire_hooks() {
  {
    std::lock_guard lock(hooks_mutex);
    installed.reset();
  }
  detail::reset_tls_config();
}

bool testing::loopback_or_public(const IpAddress& a) {
  if (!a.v6 && a.bytes[0] == 127) return true;
  if (a.v6 && a == *IpAddress::parse("::1")) return true;
  return is_public_address(a);
}

}  // namespace tovix::maillib
