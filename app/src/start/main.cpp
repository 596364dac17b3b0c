// Process entry. run_app is defined here because it picks the window
// backend this binary is linked with; everything else is in the library.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/services/update_services.hpp"
#include "app/start/hooks.hpp"
#include "app/start/run.hpp"
#include "core/log.hpp"

namespace tovix::app {

int run_app(const std::vector<std::string>& argv) {
  if (auto text = info_switch_text(argv)) {
    std::fputs(text->c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;  // a failed write (a full disk, a closed pipe) is no answer
  }
  if (auto code = install_from_switch(argv)) return *code;
  std::set_terminate(on_terminate);
  bool cleanup = find_cleanup_switch(argv).has_value();
  log::init(!cleanup);
  return run_app_with(argv, RunParts{
                                .make_builder = platform::make_app_builder,
                                .cleanup = default_cleanup_services(),
                                .build_context = build_app_context,
                                .services = default_services(),
                            });
}

}  // namespace tovix::app

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return tovix::app::run_app(args);
}
