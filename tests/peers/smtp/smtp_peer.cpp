/*
 * Runs a Python SMTP server as a child process and reads back what it took. start() writes the
 * certificate and key into the peer's temporary folder, forks, and waits on the child's stdout for
 * a line such as "ready 40123". From then on messages travel through messages.txt in that folder,
 * which messages() parses afresh on each call and clear() truncates. The destructor ends the child
 * before the folder is removed.
 */
#include "smtp/smtp_peer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/base64.hpp"

#ifndef TOVIX_SMTP_PEER_SCRIPT
#error "TOVIX_SMTP_PEER_SCRIPT names smtp_peer.py"
#endif

namespace tovix::testpeers {

namespace {

constexpr int kReadyTimeoutMs = 20'000;

const char* mode_name(SmtpPeerOptions::Mode m) {
  switch (m) {
    case SmtpPeerOptions::Mode::starttls: return "starttls";
    case SmtpPeerOptions::Mode::implicit: return "implicit";
    case SmtpPeerOptions::Mode::plain: return "plain";
  }
  return "starttls";
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  // Empty pieces are dropped, so "a,,b" gives "a" and "b".
  while (std::getline(in, item, sep))
    if (!item.empty()) out.push_back(item);
  return out;
}

}  // namespace

std::unique_ptr<SmtpPeer> SmtpPeer::start(const SmtpPeerOptions& o, std::string& why) {
  std::unique_ptr<SmtpPeer> peer(new SmtpPeer);
  std::string cert = peer->dir_.write("cert.pem", o.cert_pem).string();
  std::string key = peer->dir_.write("key.pem", o.key_pem).string();
  std::string out = (peer->dir_.path / "messages.txt").string();
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   TOVIX_SMTP_PEER_SCRIPT,
                                   "--mode",
                                   mode_name(o.mode),
                                   "--cert",
                                   cert,
                                   "--key",
                                   key,
                                   "--user",
                                   o.user,
                                   "--password",
                                   o.password,
                                   "--token",
                                   o.token,
                                   "--out",
                                   out,
                                   "--port",
                                   std::to_string(o.port)};
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps these four descriptors out of the executed program, while the copies dup2
  // makes on 0 and 1 stay open. If the child inherited the write end of its own stdin, it would
  // not see end of file when this process goes.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    why = "pipe failed";
    return nullptr;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // Stored before the wait below, so that a failed start also ends the child through the
  // destructor.
  peer->pid_ = pid;
  peer->stdin_fd_ = in_pipe[1];

  std::string line;
  pollfd p{out_pipe[0], POLLIN, 0};
  // The limit applies to each wait for more output, not to the whole start. The loop also ends at
  // end of file, which comes at once after a failed fork because the parent has closed its write
  // end.
  while (line.find('\n') == std::string::npos && ::poll(&p, 1, kReadyTimeoutMs) > 0) {
    char buf[256];
    ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out_pipe[0]);
  if (!line.starts_with("ready ")) {
    why = "the SMTP peer did not start: " + line;
    return nullptr;
  }
  // "ready 40123\n" leaves "40123\n", and stoi stops at the line break.
  peer->port_ = static_cast<std::uint16_t>(std::stoi(line.substr(6)));
  return peer;
}

SmtpPeer::~SmtpPeer() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::vector<SmtpReceived> SmtpPeer::messages() const {
  std::vector<SmtpReceived> out;
  std::ifstream f(dir_.path / "messages.txt");
  std::string line;
  while (std::getline(f, line)) {
    // A line holds sender, recipients and base64 data: "a@x", "b@x,c@x" and "SGk=" become one
    // message with two recipients and the data "Hi".
    auto fields = split(line, '\t');
    if (fields.size() != 3) continue;
    out.push_back({fields[0], split(fields[1], ','), base64::decode(fields[2]).value_or("")});
  }
  return out;
}

void SmtpPeer::clear() { std::ofstream(dir_.path / "messages.txt", std::ios::trunc); }

}  // namespace tovix::testpeers
