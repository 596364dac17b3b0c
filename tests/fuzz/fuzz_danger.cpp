// Feeds arbitrary text to the danger rules as a command, a path and an open
// target: every reading and rule must finish without a crash, and a verdict
// always comes with a reason unless the command is allowed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "danger/danger.hpp"

using namespace tovix::danger;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  DangerVerdict v = command_verdict(text);
  if ((v.kind == DangerVerdict::Kind::allowed) != v.reason.empty()) std::abort();
  (void)command_danger_reason(text);
  (void)classify_write_path(text);
  (void)open_target_reason(text);
  return 0;
}
