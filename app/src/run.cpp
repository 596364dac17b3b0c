#include "app/run.hpp"

#include <cstdio>

namespace tovix::app {

int run_app(const std::vector<std::string>&) {
  std::fputs("Tovix 没起来: no window backend yet\n", stderr);
  return 101;
}

}  // namespace tovix::app
