// Feeds arbitrary text to the command table as a page's call: the first line
// is the command name, the rest the arguments' JSON, checked against that
// command's arguments and against every command's. A refusal names the key
// and the command in the fixed words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/bridge/commands.hpp"
#include "core/json.hpp"

using namespace tovix;

namespace {

void check(const app::CommandSpec& spec, const boost::json::value& args) {
  auto r = app::check_args(spec, args);
  if (!r && !r.error().message.starts_with("invalid args `")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto nl = text.find('\n');
  std::string_view name = text.substr(0, nl);
  std::string_view rest = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  const app::CommandSpec* named = app::match_command(name);
  if (named && named->name != name) std::abort();
  auto args = json::parse(rest);
  if (!args) return 0;
  if (named) check(*named, *args);
  for (const auto& spec : app::command_table()) check(spec, *args);
  return 0;
}
