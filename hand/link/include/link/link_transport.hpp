#pragma once
// The WebSocket under the device link: a connector makes sockets, a socket
// opens one connection (TCP, TLS for wss, the WebSocket handshake) and then
// reads whole messages and writes text messages. The link itself only sees
// these interfaces; the Beast implementation is the real one, tests script
// their own.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace tovix::link {

namespace asio = boost::asio;

// Incoming limits.
inline constexpr std::size_t kMaxIncomingMessage = 8 * 1024 * 1024;
inline constexpr std::size_t kReadBufferBytes = 128 * 1024;
inline constexpr std::size_t kWriteBufferBytes = 128 * 1024;

// Where and how to open the link: a ws:// or wss:// address taken apart.
struct LinkAddress {
  bool secure = false;
  std::string host;  // as the URL parser writes it ("[::1]" for IPv6)
  std::uint16_t port = 0;
  std::string target;  // path and query, e.g. "/api/hands"
};

// The handshake of one connection. Headers whose value is not a valid header
// value are left out by whoever builds the request.
struct HandshakeRequest {
  LinkAddress address;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond the WebSocket ones
};

// How opening a connection ended.
struct OpenOutcome {
  enum class Kind { open, refused, timeout, failed };
  Kind kind = Kind::failed;
  int status = 0;     // refused: the HTTP status the server answered the handshake with
  std::string error;  // failed: what went wrong
};

// One read from an open connection.
struct LinkRead {
  enum class Kind { message, close, eof, error };
  Kind kind = Kind::error;
  bool binary = false;
  std::string data;                         // message: the whole payload
  std::optional<std::uint16_t> close_code;  // close: the code, none when the frame had none
  std::string error;                        // error: what went wrong
};

class LinkSocket {
 public:
  virtual ~LinkSocket() = default;
  // Opens the connection within `limit`. `on_control` runs (on the socket's
  // executor) for every ping and pong frame received once open.
  virtual asio::awaitable<OpenOutcome> open(HandshakeRequest request, std::chrono::milliseconds limit,
                                            std::function<void()> on_control) = 0;
  // The next whole message, or how the reading side ended. Pings are
  // answered with pongs underneath.
  virtual asio::awaitable<LinkRead> read() = 0;
  // One text message.
  virtual asio::awaitable<Status> write_text(std::string text) = 0;
  // Drops the connection at once; pending operations end with errors.
  virtual void abort() = 0;
  // Ends the connection in order: a close frame with `code`, then the peer's
  // answer is awaited within the closing handshake's limit, then the
  // connection is dropped. Sockets without a closing handshake only drop it.
  virtual asio::awaitable<void> close_with(std::uint16_t code) {
    (void)code;
    abort();
    co_return;
  }
};

class LinkConnector {
 public:
  virtual ~LinkConnector() = default;
  // A fresh socket whose operations complete on `ex`.
  virtual std::shared_ptr<LinkSocket> create(asio::any_io_executor ex) = 0;
};

struct BeastConnectorOptions {
  // A PEM file of further trusted roots besides the system's (tests only).
  std::optional<std::string> extra_ca_file;
};

// Boost.Beast over TCP (TCP_NODELAY) and TLS (OpenSSL, the system's trusted
// roots, the host name checked). Frames follow RFC 6455: client frames are
// masked, server frames must not be.
std::shared_ptr<LinkConnector> beast_connector(BeastConnectorOptions options = {});

}  // namespace tovix::link
