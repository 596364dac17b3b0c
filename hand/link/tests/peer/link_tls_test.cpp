// The link's WebSocket against servers in this test: wss with certificates
// made on the fly (a trusted root, an untrusted one, a certificate for
// another name, an IP address) and a raw server that shows RFC 6455's rule
// for server frames: unmasked frames are read, a masked one fails the
// connection.
#include <openssl/evp.h>

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <thread>

#include "core/base64.hpp"
#include "core/runtime.hpp"
#include "link/device_link.hpp"
#include "link_peer_support.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_certs.hpp"

namespace tovix::link {
namespace {

namespace bj = boost::json;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// A wss server with the given certificate: takes the hello, sends a welcome,
// and notes the code of the client's close frame.
class TlsWsServer {
 public:
  explicit TlsWsServer(const tovix::testing::CertPair& leaf)
      : ctx_(ssl::context::tls_server), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    ctx_.use_certificate_chain(asio::buffer(leaf.cert_pem));
    ctx_.use_private_key(asio::buffer(leaf.key_pem), ssl::context::pem);
    asio::co_spawn(io_, accept_loop(this), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TlsWsServer() {
    io_.stop();
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  static asio::awaitable<void> accept_loop(TlsWsServer* self) {
    for (;;) {
      auto [ec, sock] = co_await self->acceptor_.async_accept(kTuple);
      if (ec) co_return;
      asio::co_spawn(self->io_, serve(self, std::move(sock)), asio::detached);
    }
  }
  static asio::awaitable<void> serve(TlsWsServer* self, tcp::socket sock) {
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(std::move(sock), self->ctx_);
    if (auto [ec] = co_await ws.next_layer().async_handshake(ssl::stream_base::server, kTuple); ec) co_return;
    if (auto [ec] = co_await ws.async_accept(kTuple); ec) co_return;
    beast::flat_buffer buf;
    if (auto [ec, n] = co_await ws.async_read(buf, kTuple); ec) co_return;
    std::string welcome = R"({"type":"welcome","prefix":"tls/"})";
    if (auto [ec, n] = co_await ws.async_write(asio::buffer(welcome), kTuple); ec) co_return;
    for (;;) {
      buf.consume(buf.size());
      if (auto [ec, n] = co_await ws.async_read(buf, kTuple); ec) {
        if (ec == websocket::error::closed) self->close_code = ws.reason().code;
        co_return;
      }
    }
  }

 public:
  // The code of the client's close frame, -1 before one came.
  std::atomic<int> close_code{-1};

 private:
  asio::io_context io_;
  ssl::context ctx_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

std::string websocket_accept(const std::string& key) {
  std::string in = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(in.data(), in.size(), md, &len, EVP_sha1(), nullptr);
  return base64::encode(std::string_view(reinterpret_cast<const char*>(md), len));
}

// A plain server that answers the upgrade by hand and then sends one text
// frame holding a welcome, masked or not.
class RawFrameServer {
 public:
  explicit RawFrameServer(bool mask) : mask_(mask), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    asio::co_spawn(io_, accept_loop(this), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~RawFrameServer() {
    io_.stop();
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  static asio::awaitable<void> accept_loop(RawFrameServer* self) {
    for (;;) {
      auto [ec, sock] = co_await self->acceptor_.async_accept(kTuple);
      if (ec) co_return;
      asio::co_spawn(self->io_, serve(self->mask_, std::move(sock)), asio::detached);
    }
  }
  static asio::awaitable<void> serve(bool mask, tcp::socket s) {
    std::string request;
    auto [ec, n] = co_await asio::async_read_until(s, asio::dynamic_buffer(request), "\r\n\r\n", kTuple);
    auto at = request.find("Sec-WebSocket-Key: ");
    if (ec || at == std::string::npos) co_return;
    std::string key = request.substr(at + 19, request.find("\r\n", at) - at - 19);
    std::string payload = R"({"type":"welcome","prefix":"raw/"})";
    std::string frame{char(0x81)};
    const unsigned char mask_key[4] = {0x12, 0x34, 0x56, 0x78};
    frame += char((mask ? 0x80 : 0) | payload.size());
    if (mask) {
      frame.append(reinterpret_cast<const char*>(mask_key), 4);
      for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ mask_key[i % 4]);
    }
    frame += payload;
    std::string reply =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
        websocket_accept(key) + "\r\n\r\n" + frame;
    if (auto [wec, wn] = co_await asio::async_write(s, asio::buffer(reply), kTuple); wec) co_return;
    // The client's next frame (its close, when it fails the connection) ends it.
    char buf[4096];
    co_await s.async_read_some(asio::buffer(buf), kTuple);
  }

  bool mask_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

class LinkWire : public ::testing::Test {
 protected:
  void TearDown() override { runtime.shutdown(); }

  void start(std::string server, std::optional<std::string> ca_file) {
    auto cfg = std::make_shared<DeviceLinkConfig>();
    cfg->record = record;
    cfg->session.token = std::make_shared<TokenWatch>(std::optional<std::string>("token"));
    cfg->session.auth_me = [] { return confirmed(); };
    cfg->session.user_agent = "Tovix-Linux/1.0.9";
    cfg->settings.snapshot = [server, root = dir.path.string()] {
      LinkSettings s;
      s.server = server;
      s.device = "lnx-00000000000000bb";
      s.hand_root = root;
      s.lend_coder = false;
      return s;
    };
    cfg->connector = beast_connector({.extra_ca_file = ca_file});
    cfg->timings.first_backoff = cfg->timings.max_backoff = 5s;  // one attempt is enough to judge
    cfg->timings.connect_timeout = 3s;
    runtime.spawn(hand_link_loop(cfg), "hand_link_loop");
  }
  static asio::awaitable<Result<bj::value>> confirmed() { co_return bj::value(bj::object{{"slug", "test"}}); }

  std::string write_ca(const tovix::testing::TestCa& ca) { return dir.write("ca.pem", ca.cert_pem()).string(); }
  ::testing::AssertionResult wait_for(const std::function<bool(const HandState&)>& ok) {
    return sink->wait_for(ok, 10s);
  }
  static bool online(const HandState& s) { return s.status == LinkStatus::online; }
  static bool not_connected(const HandState& s) {
    return s.status == LinkStatus::offline && s.detail.starts_with("连不上（");
  }

  tovix::testing::TempDir dir;
  std::shared_ptr<testing::WaitingSink> sink = std::make_shared<testing::WaitingSink>();
  std::shared_ptr<HandRecord> record = std::make_shared<HandRecord>(std::make_shared<HandStateRecord>(sink));
  Runtime runtime{1};
};

TEST_F(LinkWire, TlsWithATrustedRootAndTheRightNameGoesOnline) {
  tovix::testing::TestCa ca("Tovix Link Test CA");
  TlsWsServer server(ca.issue({"localhost"}, {"127.0.0.1"}));
  start("https://localhost:" + std::to_string(server.port()), write_ca(ca));
  // The state that went online carries the welcome's prefix (the current one
  // may already be a later state).
  ASSERT_TRUE(wait_for([](const HandState& s) { return online(s) && s.prefix == "tls/"; }));
}

TEST_F(LinkWire, TheQuitClosesWithGoingAwayAndTheLoopEnds) {
  tovix::testing::TestCa ca("Tovix Link Test CA");
  TlsWsServer server(ca.issue({"localhost"}, {"127.0.0.1"}));
  start("https://localhost:" + std::to_string(server.port()), write_ca(ca));
  ASSERT_TRUE(wait_for(online));
  record->quit.raise();
  EXPECT_TRUE(record->quit.wait_ended(5s)) << "the link loop did not end";
  for (int i = 0; i < 500 && server.close_code == -1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server.close_code.load(), kCloseGoingAway);
}

TEST_F(LinkWire, TlsToAnIpAddressChecksTheAddressInTheCertificate) {
  tovix::testing::TestCa ca("Tovix Link Test CA");
  TlsWsServer server(ca.issue({}, {"127.0.0.1"}));
  start("https://127.0.0.1:" + std::to_string(server.port()), write_ca(ca));
  ASSERT_TRUE(wait_for(online));
}

TEST_F(LinkWire, TlsRefusesAnUntrustedRoot) {
  tovix::testing::TestCa ca("Tovix Link Test CA");
  TlsWsServer server(ca.issue({"localhost"}, {}));
  start("https://localhost:" + std::to_string(server.port()), std::nullopt);
  ASSERT_TRUE(wait_for(not_connected));
  EXPECT_NE(record->state->snapshot().detail.find("certificate verify failed"), std::string::npos)
      << record->state->snapshot().detail;
}

TEST_F(LinkWire, TlsRefusesACertificateForAnotherName) {
  tovix::testing::TestCa ca("Tovix Link Test CA");
  TlsWsServer server(ca.issue({"other.test"}, {}));
  start("https://localhost:" + std::to_string(server.port()), write_ca(ca));
  ASSERT_TRUE(wait_for(not_connected));
  EXPECT_NE(record->state->snapshot().detail.find("certificate verify failed"), std::string::npos)
      << record->state->snapshot().detail;
}

TEST_F(LinkWire, UnmaskedServerFramesAreRead) {
  RawFrameServer plain(false);
  start("http://127.0.0.1:" + std::to_string(plain.port()), std::nullopt);
  ASSERT_TRUE(wait_for([](const HandState& s) { return online(s) && s.prefix == "raw/"; }));
  runtime.shutdown();
}

TEST_F(LinkWire, AMaskedServerFrameFailsTheConnection) {
  RawFrameServer masked(true);
  start("http://127.0.0.1:" + std::to_string(masked.port()), std::nullopt);
  ASSERT_TRUE(
      wait_for([](const HandState& s) { return s.status == LinkStatus::offline && s.detail.starts_with("断了（"); }));
  auto all = sink->all();
  EXPECT_TRUE(std::none_of(all.begin(), all.end(), online));
  runtime.shutdown();
}

}  // namespace
}  // namespace tovix::link
