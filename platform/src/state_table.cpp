/*
 * Holds at most one shared object per type under a mutex; a second put returns false and keeps the
 * first.
 */
#include "platform/app.hpp"

namespace tovix::platform {

bool StateTable::put(std::type_index type, std::shared_ptr<void> state) {
  std::lock_guard lk(mu_);
  return states_.emplace(type, std::move(state)).second;
}

std::shared_ptr<void> StateTable::get(std::type_index type) const {
  std::lock_guard lk(mu_);
  auto it = states_.find(type);
  return it == states_.end() ? nullptr : it->second;
}

}  // namespace tovix::platform
