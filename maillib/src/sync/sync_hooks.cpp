// The test seams of the synchronisation: unset in the program.
#include "sync/sync_hooks.hpp"

#include <mutex>

namespace tovix::maillib {

namespace {

std::mutex hooks_mutex;
testing::SyncTestHooks& hooks_slot() {
  static testing::SyncTestHooks h;
  return h;
}

}  // namespace

testing::SyncTestHooks sync_hooks() {
  std::lock_guard lock(hooks_mutex);
  return hooks_slot();
}

void sync_hooks_point(std::string_view point) {
  std::function<void(std::string_view)> at;
  {
    std::lock_guard lock(hooks_mutex);
    at = hooks_slot().at_point;
  }
  if (at) at(point);
}

namespace testing {

void set_sync_hooks(SyncTestHooks hooks) {
  std::lock_guard lock(hooks_mutex);
  hooks_slot() = std::move(hooks);
}

void clear_sync_hooks() { set_sync_hooks({}); }

}  // namespace testing

}  // namespace tovix::maillib
