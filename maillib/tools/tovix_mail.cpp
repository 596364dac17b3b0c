// tovix-mail: the mail library's JSON entry on the command line, for tests and
// benchmarks. Each line of standard input is one request; each gets one reply
// line on standard output. The process keeps its connection between lines, so
// a session starts with {"cmd":"open","dir":...}.
#include <iostream>
#include <string>

#include "maillib/mail.hpp"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::cout << tovix::maillib::mail_call(line, 1, tovix::maillib::never_stop) << '\n' << std::flush;
  }
  return 0;
}
