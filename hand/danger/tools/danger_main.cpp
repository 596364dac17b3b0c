// tovix-danger: classifies command texts with the runner's approval test of a
// command and never runs anything. Each input line is one JSON string; each
// output line is {"verdict":"red"|"approval"|"allowed","reason":"..."}.
#include <boost/json.hpp>

#include <iostream>
#include <string>

#include "danger/danger.hpp"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  int status = 0;
  while (std::getline(std::cin, line)) {
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(line, ec);
    boost::json::object out;
    if (ec || !v.is_string()) {
      out["verdict"] = "error";
      out["reason"] = "each line must be one JSON string";
      status = 2;
    } else {
      const auto& s = v.get_string();
      tovix::danger::DangerVerdict d = tovix::danger::command_verdict(std::string_view(s.data(), s.size()));
      switch (d.kind) {
        case tovix::danger::DangerVerdict::Kind::red_line: out["verdict"] = "red"; break;
        case tovix::danger::DangerVerdict::Kind::approval: out["verdict"] = "approval"; break;
        case tovix::danger::DangerVerdict::Kind::allowed: out["verdict"] = "allowed"; break;
      }
      out["reason"] = d.reason;
    }
    std::cout << boost::json::serialize(out) << '\n';
  }
  std::cout.flush();
  return status;
}
