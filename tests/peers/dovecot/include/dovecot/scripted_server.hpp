#pragma once
// A scripted mail server for protocol faults no real server produces: it
// listens on a free loopback port, plain or TLS, accepts one client and plays
// its script (send bytes, read a line, pause, close, go silent).
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovix::testpeers {

struct TlsIdentity {
  std::string cert_pem;
  std::string key_pem;
  int max_version = 0;  // e.g. TLS1_VERSION to play a downgraded server; 0: any
};

struct Step {
  enum class Kind { send, expect, pause, close, silent, start_tls };
  Kind kind;
  std::string data;  // bytes to send; for expect, the line must begin with it
  std::chrono::milliseconds wait{0};
  std::optional<TlsIdentity> tls = std::nullopt;  // for start_tls

  static Step send(std::string bytes) { return {Kind::send, std::move(bytes), {}}; }
  // Reads one line from the client (recorded) and checks its beginning.
  static Step expect(std::string prefix = "") { return {Kind::expect, std::move(prefix), {}}; }
  static Step pause(std::chrono::milliseconds ms) { return {Kind::pause, {}, ms}; }
  static Step close() { return {Kind::close, {}, {}}; }
  // Holds the connection open without a word until the client leaves.
  static Step silent() { return {Kind::silent, {}, {}}; }
  // Starts TLS as the server on the open connection (as after STARTTLS); what
  // the client sent before its handshake is dropped.
  static Step start_tls(TlsIdentity id) { return {Kind::start_tls, {}, {}, std::move(id)}; }
};

class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<Step> script, std::optional<TlsIdentity> tls = std::nullopt,
                          const std::string& address = "127.0.0.1", std::uint16_t port = 0);
  ~ScriptedServer();

  std::uint16_t port() const { return port_; }
  // The lines the client sent (without line ends), once the script is done.
  std::vector<std::string> received();
  // What went against the script ("" when all went as written).
  std::string problems();
  void join();

 private:
  void run(std::vector<Step> script);
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::optional<TlsIdentity> tls_;
  std::mutex mu_;
  std::vector<std::string> received_;
  std::string problems_;
  std::thread thread_;
};

// An IMAP greeting and a CAPABILITY exchange for the first command (RS0001).
std::vector<Step> imap_hello(const std::string& caps = "IMAP4rev1 AUTH=PLAIN");

}  // namespace tovix::testpeers
