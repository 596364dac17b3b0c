// The device link's WebSocket on Boost.Beast: TCP with TCP_NODELAY, TLS with
// OpenSSL (the system's trusted roots, the host name checked, SNI for names),
// the RFC 6455 client role (masked frames out; a masked frame from the server
// fails the connection), the incoming size limit and the buffer sizes.
#include <openssl/ssl.h>

#include <spdlog/spdlog.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <variant>

#include "link/link_transport.hpp"

namespace tovix::link {

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Millis = std::chrono::milliseconds;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::chrono::seconds kCloseHandshakeLimit{5};

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// "[::1]" → "::1"; names and IPv4 addresses as they are.
std::string bare_host(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

bool is_ip_address(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

OpenOutcome failed(std::string text) { return {OpenOutcome::Kind::failed, 0, std::move(text)}; }

class BeastSocket final : public LinkSocket, public std::enable_shared_from_this<BeastSocket> {
 public:
  BeastSocket(asio::any_io_executor ex, std::shared_ptr<ssl::context> tls)
      : ex_(ex), tls_(std::move(tls)), resolver_(ex) {}

  asio::awaitable<OpenOutcome> open(HandshakeRequest request, Millis limit, std::function<void()> on_control) override {
    auto self = shared_from_this();
    asio::steady_timer timer(ex_, limit);
    timer.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
      if (ec) return;
      if (auto s = weak.lock()) {
        s->timed_out_ = true;
        s->abort();
      }
    });
    OpenOutcome outcome = co_await do_open(std::move(request), std::move(on_control));
    timer.cancel();
    if (timed_out_) outcome = {OpenOutcome::Kind::timeout, 0, {}};
    co_return outcome;
  }

  asio::awaitable<LinkRead> read() override {
    auto self = shared_from_this();
    if (auto* ws = std::get_if<std::unique_ptr<PlainWs>>(&ws_)) co_return co_await read_on(**ws);
    if (auto* ws = std::get_if<std::unique_ptr<TlsWs>>(&ws_)) co_return co_await read_on(**ws);
    co_return LinkRead{.kind = LinkRead::Kind::error, .error = "not open"};
  }

  asio::awaitable<Status> write_text(std::string text) override {
    auto self = shared_from_this();
    if (auto* ws = std::get_if<std::unique_ptr<PlainWs>>(&ws_)) co_return co_await write_on(**ws, text);
    if (auto* ws = std::get_if<std::unique_ptr<TlsWs>>(&ws_)) co_return co_await write_on(**ws, text);
    co_return fail("write", "not open");
  }

  asio::awaitable<void> close_with(std::uint16_t code) override {
    auto self = shared_from_this();
    if (auto* ws = std::get_if<std::unique_ptr<PlainWs>>(&ws_)) co_await close_on(**ws, code);
    if (auto* ws = std::get_if<std::unique_ptr<TlsWs>>(&ws_)) co_await close_on(**ws, code);
    abort();
  }
  void abort() override {
    aborted_ = true;
    resolver_.cancel();
    boost::system::error_code ec;
    if (auto* ws = std::get_if<std::unique_ptr<PlainWs>>(&ws_)) beast::get_lowest_layer(**ws).socket().close(ec);
    if (auto* ws = std::get_if<std::unique_ptr<TlsWs>>(&ws_)) beast::get_lowest_layer(**ws).socket().close(ec);
  }

 private:
  asio::awaitable<OpenOutcome> do_open(HandshakeRequest request, std::function<void()> on_control) {
    const LinkAddress& a = request.address;
    std::string host = bare_host(a.host);
    auto [rec, endpoints] = co_await resolver_.async_resolve(host, std::to_string(a.port), kTuple);
    if (aborted_) co_return failed("aborted");
    if (rec) co_return failed(rec.message());
    if (a.secure) {
      if (!tls_) co_return failed("TLS is not available");
      auto& ws = *ws_.emplace<std::unique_ptr<TlsWs>>(std::make_unique<TlsWs>(ex_, *tls_));
      co_return co_await finish_open(ws, endpoints, request, std::move(on_control));
    }
    auto& ws = *ws_.emplace<std::unique_ptr<PlainWs>>(std::make_unique<PlainWs>(ex_));
    co_return co_await finish_open(ws, endpoints, request, std::move(on_control));
  }

  template <class Ws>
  asio::awaitable<OpenOutcome> finish_open(Ws& ws, const tcp::resolver::results_type& endpoints,
                                           const HandshakeRequest& request, std::function<void()> on_control) {
    const LinkAddress& a = request.address;
    std::string host = bare_host(a.host);
    auto [cec, endpoint] = co_await beast::get_lowest_layer(ws).async_connect(endpoints, kTuple);
    (void)endpoint;
    if (aborted_) co_return failed("aborted");
    if (cec) co_return failed(cec.message());
    boost::system::error_code ec;
    beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), ec);

    if constexpr (std::is_same_v<Ws, TlsWs>) {
      auto& tls = ws.next_layer();
      if (!is_ip_address(host) && !SSL_set_tlsext_host_name(tls.native_handle(), host.c_str()))
        co_return failed("cannot set the TLS server name");
      tls.set_verify_mode(ssl::verify_peer);
      tls.set_verify_callback(ssl::host_name_verification(host));
      auto [hec] = co_await tls.async_handshake(ssl::stream_base::client, kTuple);
      if (aborted_) co_return failed("aborted");
      if (hec) co_return failed(hec.message());
    }

    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
    timeouts.handshake_timeout = websocket::stream_base::none();  // the open() limit covers it
    ws.set_option(timeouts);
    ws.read_message_max(kMaxIncomingMessage);
    ws.write_buffer_bytes(kWriteBufferBytes);
    auto headers = request.headers;
    ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
      for (const auto& [name, value] : headers) req.set(name, value);
    }));
    ws.control_callback([cb = std::move(on_control)](websocket::frame_type kind, beast::string_view) {
      if (kind != websocket::frame_type::close && cb) cb();
    });

    std::string host_header = a.host;
    if (a.port != (a.secure ? 443 : 80)) host_header += ":" + std::to_string(a.port);
    websocket::response_type response;
    auto [wec] = co_await ws.async_handshake(response, host_header, a.target, kTuple);
    if (aborted_) co_return failed("aborted");
    if (wec) {
      int status = response.result_int();
      if (status != 0 && status != 101) co_return OpenOutcome{OpenOutcome::Kind::refused, status, {}};
      co_return failed(wec.message());
    }
    // From now on the limit covers the closing handshake: a peer that does not
    // answer a close (ours, when a frame breaks the protocol) is dropped.
    timeouts.handshake_timeout = kCloseHandshakeLimit;
    ws.set_option(timeouts);
    buffer_.reserve(kReadBufferBytes);
    co_return OpenOutcome{OpenOutcome::Kind::open, 101, {}};
  }

  template <class Ws>
  asio::awaitable<LinkRead> read_on(Ws& ws) {
    auto [ec, n] = co_await ws.async_read(buffer_, kTuple);
    (void)n;
    LinkRead r;
    if (!ec) {
      r.kind = LinkRead::Kind::message;
      r.binary = ws.got_binary();
      r.data = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      co_return r;
    }
    if (ec == websocket::error::closed) {
      r.kind = LinkRead::Kind::close;
      std::uint16_t code = ws.reason().code;
      if (code != websocket::close_code::none) r.close_code = code;
      co_return r;
    }
    if (ec == asio::error::eof || ec == ssl::error::stream_truncated) {
      r.kind = LinkRead::Kind::eof;
      co_return r;
    }
    r.kind = LinkRead::Kind::error;
    r.error = ec.message();
    co_return r;
  }

  // The closing handshake; its limit (kCloseHandshakeLimit) drops a peer that does not answer.
  template <class Ws>
  asio::awaitable<void> close_on(Ws& ws, std::uint16_t code) {
    if (aborted_ || !ws.is_open()) co_return;
    auto [ec] = co_await ws.async_close(websocket::close_reason(code), kTuple);
    if (ec && ec != websocket::error::closed) spdlog::info("device link: closing handshake: {}", ec.message());
  }
  template <class Ws>
  asio::awaitable<Status> write_on(Ws& ws, const std::string& text) {
    ws.text(true);
    auto [ec, n] = co_await ws.async_write(asio::buffer(text), kTuple);
    (void)n;
    if (ec) co_return fail("write", ec.message());
    co_return Status{};
  }

  asio::any_io_executor ex_;
  std::shared_ptr<ssl::context> tls_;
  tcp::resolver resolver_;
  std::variant<std::monostate, std::unique_ptr<PlainWs>, std::unique_ptr<TlsWs>> ws_;
  beast::flat_buffer buffer_;
  bool aborted_ = false;
  bool timed_out_ = false;
};

class BeastConnector final : public LinkConnector {
 public:
  explicit BeastConnector(BeastConnectorOptions options) {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
    boost::system::error_code ec;
    ctx->set_default_verify_paths(ec);
    if (ec) spdlog::warn("device link: the system's trusted roots cannot be loaded: {}", ec.message());
    if (options.extra_ca_file) {
      ctx->load_verify_file(*options.extra_ca_file, ec);
      if (ec) spdlog::warn("device link: cannot load {}: {}", *options.extra_ca_file, ec.message());
    }
    tls_ = std::move(ctx);
  }

  std::shared_ptr<LinkSocket> create(asio::any_io_executor ex) override {
    return std::make_shared<BeastSocket>(ex, tls_);
  }

 private:
  std::shared_ptr<ssl::context> tls_;
};

}  // namespace

std::shared_ptr<LinkConnector> beast_connector(BeastConnectorOptions options) {
  return std::make_shared<BeastConnector>(std::move(options));
}

}  // namespace tovix::link
