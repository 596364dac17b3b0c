#pragma once
// The managed states registered before the framework starts. Their contents
// belong to the parts that own them (web panel, deep links, pet, updates);
// each starts empty.
#include <mutex>
#include <optional>
#include <string>

namespace tovix::web {
struct WebState {
  std::mutex mu;
};
}  // namespace tovix::web

namespace tovix::app {
// The deep link that waits for the main page to take it.
struct Pending {
  std::mutex mu;
  std::optional<std::string> link;
};
}  // namespace tovix::app

namespace tovix::pet {
struct Pet {
  std::mutex mu;
};
}  // namespace tovix::pet

namespace tovix::update {
struct Updates {
  std::mutex mu;
};
}  // namespace tovix::update
