#include "handlib/code_task.hpp"

namespace tovix::hand {

// The coding-agent bridge lands separately; until then the tool says so.
ToolText code_task(Hand&, std::string_view, std::string_view, std::string_view) {
  return std::unexpected(std::string("这一版还不能把写代码的活交给 Claude Code / Codex"));
}

}  // namespace tovix::hand
