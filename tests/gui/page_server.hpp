#pragma once
// The window tests' page server: tests/peers/web/server.mjs on two loopback
// ports, logging each request to a file the test reads.
#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/process.hpp"
#include "test_support/command_output.hpp"

namespace tovix::gui {

struct PageServer {
  std::optional<process::Child> child;
  int ports[2] = {0, 0};
  std::string log;

  explicit PageServer(const std::string& log_file) : log(log_file) {
    auto c = process::Child::spawn({.argv = {"node", TOVIX_SOURCE_DIR "/tests/peers/web/server.mjs", log}});
    if (!c) return;
    auto out = c->take_stdout();
    child.emplace(std::move(*c));
    std::string line = testing::read_first_line(out.get());
    if (auto v = json::parse(line); v && v->is_object())
      for (int i = 0; i < 2; ++i) ports[i] = int(v->at("ports").at(i).to_number<int>());
  }
  ~PageServer() {
    if (child) child->stop(std::chrono::seconds(3));
  }
  std::string url(int which, const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(ports[which]) + path;
  }
  // The paths asked of one port, in order.
  std::vector<std::string> asked(int which) const {
    std::vector<std::string> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      auto v = json::parse(line);
      if (v && v->at("port").to_number<int>() == ports[which]) out.emplace_back(v->at("path").as_string());
    }
    return out;
  }
  bool was_asked(int which, const std::string& path) const {
    auto a = asked(which);
    return std::ranges::find(a, path) != a.end();
  }
};

}  // namespace tovix::gui
