// Prints the command table of the web interface as JSON on stdout: for each
// command its name, its arguments (key and kind, in table order), where its
// body runs and whether only the main window may use it. The ctest
// commands_match hands this to ui/scripts/check-commands.mjs, which compares
// it with the pages' typed command map (ui/src/bridge/commands.ts).
#include <boost/json/serialize.hpp>

#include <cstdio>
#include <string_view>

#include "app/bridge/commands.hpp"

namespace {

using tovix::app::ArgKind;

// The kinds by the names commands.hpp gives them.
std::string_view kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::text: return "text";
    case ArgKind::opt_text: return "opt_text";
    case ArgKind::flag: return "flag";
    case ArgKind::opt_flag: return "opt_flag";
    case ArgKind::number: return "number";
    case ArgKind::opt_number: return "opt_number";
    case ArgKind::count: return "count";
    case ArgKind::rect: return "rect";
    case ArgKind::panel_rect: return "panel_rect";
    case ArgKind::opt_rect: return "opt_rect";
    case ArgKind::opt_size: return "opt_size";
    case ArgKind::rect_list: return "rect_list";
    case ArgKind::object: return "object";
    case ArgKind::channel: return "channel";
  }
  return "unknown";
}

}  // namespace

int main() {
  boost::json::array commands;
  for (const auto& spec : tovix::app::command_table()) {
    boost::json::array args;
    for (const auto& a : spec.args) {
      args.push_back(boost::json::object{{"key", a.key}, {"kind", kind_name(a.kind)}});
    }
    commands.push_back(boost::json::object{
        {"name", spec.name},
        {"args", std::move(args)},
        {"runs", spec.runs == tovix::app::RunsOn::task ? "task" : "main_thread"},
        {"mainOnly", spec.main_only},
    });
  }
  std::string text = boost::json::serialize(commands);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
