#include <string>
#include <vector>

#include "app/run.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return tovix::app::run_app(args);
}
