// The connection layer against loopback peers: resolution and policy,
// refused and silent servers, time-outs, TLS verification, the reader.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "wire_test_support.hpp"

namespace tovix::maillib {
namespace {

using namespace std::chrono_literals;
using test::WireTest;
using testpeers::ScriptedServer;
using testpeers::Step;

// A listening socket that is never accepted from.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  // With want 0 the kernel picks a free port, which is read back below. A given port lets a second
  // listener share a number with another loopback address, and the backlog sets how many
  // connections can queue unaccepted.
  explicit Listener(const char* address = "127.0.0.1", std::uint16_t want = 0, int backlog = 4) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(want);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, backlog), 0);
    // getsockname replaces the 0 that was bound with the port really assigned.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd); }
  // The kernel completes a connection before accept is called, and a queued one makes the
  // listening socket readable. Polling for up to 50 ms therefore shows whether anyone connected,
  // without accepting.
  bool has_pending() {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 50) > 0;
  }
};

TEST(WireConnect, ProductionPolicyRefusesLoopbackWithoutConnecting) {
  Listener l;
  // The system resolver and the production policy: "localhost" is loopback.
  auto r = wire_connect(MailEndpoint{"localhost", l.port, false, true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (MailFault{"ValueError", "localhost 连不上，或者不是公网地址"}));
  // The error alone wouldn't prove that no attempt was made; an empty queue on the listener does.
  EXPECT_FALSE(l.has_pending());
  // A host refused by policy counts as bad input from the user, not as a network failure.
  EXPECT_EQ(to_mail_error(r.error()).code, Code::input);
}

TEST(WireConnect, OneRefusedAddressRefusesTheWholeHost) {
  Listener l;
  testing::WireTestHooks h;
  // A host with a public and a private address: the public one is 127.0.0.1,
  // admitted here only so that a wrong attempt would be seen.
  h.resolve = [](std::string_view, std::uint16_t) -> WireResult<std::vector<IpAddress>> {
    return std::vector{*IpAddress::parse("127.0.0.1"), *IpAddress::parse("10.1.2.3")};
  };
  h.is_public = [](const IpAddress& a) { return a == *IpAddress::parse("127.0.0.1") || is_public_address(a); };
  testing::set_wire_hooks(h);
  auto r = wire_connect(MailEndpoint{"mail.example.test", l.port, false, true});
  testing::clear_wire_hooks();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (MailFault{"ValueError", "mail.example.test 连不上，或者不是公网地址"}));
  EXPECT_FALSE(l.has_pending());
}

TEST(WireConnect, ResolverFailuresAndNoAddress) {
  testing::WireTestHooks h;
  // Two ways to have no address: a lookup that succeeds with an empty list, which becomes an
  // OSError, and one that fails, whose kind is passed on unchanged.
  h.resolve = [](std::string_view host, std::uint16_t) -> WireResult<std::vector<IpAddress>> {
    if (host == "empty.test") return std::vector<IpAddress>{};
    return mail_fault("gaierror", "Name or service not known (os error -2)");
  };
  testing::set_wire_hooks(h);
  EXPECT_EQ(wire_connect(mail_endpoint("empty.test", 993)).error(), (MailFault{"OSError", "没有地址"}));
  EXPECT_EQ(wire_connect(mail_endpoint("nx.test", 993)).error().kind, "gaierror");
  testing::clear_wire_hooks();
  // The system resolver's own failure text carries the error number.
  auto r = wire_connect(mail_endpoint("", 993));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, "gaierror");
  EXPECT_NE(r.error().message.find(" (os error "), std::string::npos) << r.error().message;
  EXPECT_EQ(to_mail_error(r.error()).code, Code::network);
}

class WireConnectTest : public WireTest {};

TEST_F(WireConnectTest, RefusedConnectionGivesErrnoText) {
  // The port is declared outside the block because the listener has to be gone before connecting.
  // Borrowing a port the kernel just gave out makes it likely that nothing else is listening on
  // it.
  std::uint16_t port;
  {
    Listener l;
    port = l.port;
  }  // closed again: nothing listens there
  auto r = wire_connect(plain(port));
  ASSERT_FALSE(r);
  // The number and text are those of Linux for ECONNREFUSED.
  EXPECT_EQ(r.error(), (MailFault{"ConnectionRefusedError", "[Errno 111] Connection refused"}));
  EXPECT_EQ(to_mail_error(r.error()).text, "连不上邮箱服务器（[Errno 111] Connection refused）");
}

TEST_F(WireConnectTest, UnansweredConnectTimesOutThenNextAddressIsTried) {
  set_hooks(300ms, 2'000ms);
  // 127.0.0.2 listens with a full backlog, so its SYNs go unanswered;
  // 127.0.0.1 on the same port answers.
  ScriptedServer live({Step::send("* OK hi\r\n")});
  // Bound to the same port as the live server but on another loopback address, since wire_connect
  // tries all addresses of a host with a single port.
  Listener full("127.0.0.2", live.port(), 0);
  std::vector<int> fillers;
  // These connections fill the queue of the listener, which never accepts. They are non-blocking
  // because some get no answer and would hold up the test, and they stay open until the end so
  // that the queue remains full.
  for (int i = 0; i < 4; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(live.port());
    ::inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  // Gives the kernel time to queue the fillers before the timed attempt starts.
  std::this_thread::sleep_for(50ms);
  // Builds a resolver hook that returns the given addresses in order. The list is captured by
  // value because the hook is used after this call has returned.
  auto resolve_to = [](std::vector<const char*> list) {
    return [list](std::string_view, std::uint16_t) -> WireResult<std::vector<IpAddress>> {
      std::vector<IpAddress> out;
      for (auto* s : list) out.push_back(*IpAddress::parse(s));
      return out;
    };
  };
  testing::WireTestHooks h;
  h.is_public = testing::loopback_or_public;
  h.connect_timeout = 300ms;
  h.resolve = resolve_to({"127.0.0.2"});
  testing::set_wire_hooks(h);
  auto t0 = std::chrono::steady_clock::now();
  auto r = wire_connect(MailEndpoint{"two.test", live.port(), false, true});
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (MailFault{"TimeoutError", "timed out"}));
  // The lower bound shows that the attempt really waited and was not refused at once; it sits
  // below 300 ms to allow for timer slack. The upper bound shows that the short hook limit was the
  // one in force.
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 2s);

  // The first address still times out, so success has to come from the second. The changed hooks
  // take effect once they are installed again.
  h.resolve = resolve_to({"127.0.0.2", "127.0.0.1"});
  testing::set_wire_hooks(h);
  auto ok = wire_connect(MailEndpoint{"two.test", live.port(), false, true});
  ASSERT_TRUE(ok) << ok.error().message;
  MailReader reader(std::move(*ok));
  // Only the live server sends a greeting, so reading it proves which address was reached.
  EXPECT_EQ(reader.read_line(100).value(), "* OK hi\r\n");
  for (int fd : fillers) ::close(fd);
}

TEST_F(WireConnectTest, SilentServerTimesOutOnRead) {
  // The first limit is for connecting and the second for reading. Connecting works here, so the
  // 300 ms read limit is the one tested.
  set_hooks(2'000ms, 300ms);
  ScriptedServer silent({Step::silent()});
  auto s = wire_connect(plain(silent.port()));
  ASSERT_TRUE(s);
  MailReader reader(std::move(*s));
  auto t0 = std::chrono::steady_clock::now();
  auto line = reader.read_line(1000);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error(), (MailFault{"TimeoutError", "timed out"}));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
}

TEST_F(WireConnectTest, ReaderJoinsSplitLinesAndBoundsThem) {
  // The pieces cut across what is read: the first line comes in two parts, and "ab" arrives in the
  // same send as that line's end. The reader has to keep "ab" for the next call.
  ScriptedServer srv({Step::send("* OK par"), Step::pause(30ms), Step::send("tial\r\nab"), Step::pause(30ms),
                      Step::send("cdefgh"), Step::send(std::string(300, 'x')), Step::close()});
  auto s = wire_connect(plain(srv.port()));
  ASSERT_TRUE(s);
  MailReader reader(std::move(*s));
  EXPECT_EQ(reader.read_line(100).value(), "* OK partial\r\n");
  // Takes the buffered "ab" and waits for two more bytes from the next piece, leaving "efgh"
  // behind.
  EXPECT_EQ(reader.read_exact(4).value(), "abcd");
  // What remains is "efgh" and 300 x with no line end, well over the limit of 100, so the reader
  // gives up instead of buffering on. This is a fault in the server's answer, not in the network.
  auto long_line = reader.read_line(100);
  ASSERT_FALSE(long_line);
  EXPECT_EQ(long_line.error().kind, "error");
  EXPECT_EQ(to_mail_error(long_line.error()).code, Code::server);
}

TEST_F(WireConnectTest, TlsWithTrustedCertificateCarriesBytes) {
  ScriptedServer srv({Step::send("* OK tls\r\n"), Step::expect("hello"), Step::send("bye\r\n")},
                     test::loopback_identity());
  auto s = wire_connect(MailEndpoint{"127.0.0.1", srv.port(), true, true});
  ASSERT_TRUE(s) << s.error().kind << " " << s.error().message;
  EXPECT_TRUE(s->is_tls());
  MailReader reader(std::move(*s));
  EXPECT_EQ(reader.read_line(100).value(), "* OK tls\r\n");
  // The stream was moved into the reader, so writing goes through reader.stream().
  ASSERT_TRUE(wire_send(reader.stream(), "hello\r\n"));
  EXPECT_EQ(reader.read_line(100).value(), "bye\r\n");
  EXPECT_EQ(srv.problems(), "");
}

// By default a write to a closed socket raises SIGPIPE, which would end the whole test process.
// The write has to come back as an ordinary fault instead.
TEST_F(WireConnectTest, WritingToAClosedTlsPeerIsAFailureNotASignal) {
  ScriptedServer srv({Step::close()}, test::loopback_identity());
  auto s = wire_connect(MailEndpoint{"127.0.0.1", srv.port(), true, true});
  ASSERT_TRUE(s) << s.error().message;
  srv.join();
  std::this_thread::sleep_for(50ms);
  WireResult<void> r;
  // The first writes after the peer has closed can still succeed, since the kernel only buffers
  // them. The loop goes on until one fails, up to 50 times 16,384 bytes. It is entered because a
  // default WireResult<void> counts as success.
  for (int i = 0; i < 50 && r; ++i) r = wire_send(*s, std::string(16'384, 'x'));
  ASSERT_FALSE(r);
  // Timing decides which of the two errors the kernel reports, so both are accepted.
  EXPECT_TRUE(r.error().kind == "BrokenPipeError" || r.error().kind == "ConnectionResetError") << r.error().kind;
}

struct TlsCase {
  const char* name;
  const char* host;  // as written in the endpoint (resolves to 127.0.0.1)
  int identity;      // 0 trusted, 1 untrusted CA, 2 wrong host, 3 expired, 4 plain text, 5 TLS 1.0 only
  // The expected fault kind; an empty string means that the connection must succeed.
  const char* kind;
};

TEST_F(WireConnectTest, TlsFailuresHaveTheirKinds) {
  // This authority is not in the extra CA file, so certificates it issues have no trusted root.
  tovix::testing::TestCa other("Untrusted CA");
  const TlsCase cases[] = {
      {"trusted by name", "localhost", 0, ""},
      {"untrusted root", "localhost", 1, "SSLCertVerificationError"},
      {"names another host", "mail.other.test", 2, "SSLCertVerificationError"},
      {"expired", "localhost", 3, "SSLCertVerificationError"},
      {"plain text on the TLS port", "localhost", 4, "SSLError"},
      {"downgraded to TLS 1.0", "localhost", 5, "SSLError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<testpeers::TlsIdentity> id;
    auto good = test::loopback_identity();
    // Each identity breaks one thing only, so that the failure can be put down to it. Case 2
    // serves the same good certificate as case 0, and only the host name in the endpoint differs.
    switch (c.identity) {
      case 0: id = good; break;
      case 1: {
        // Issued for the right names, which leaves the unknown root as the one reason to reject
        // it.
        auto p = other.issue({"localhost"}, {"127.0.0.1"});
        id = testpeers::TlsIdentity{p.cert_pem, p.key_pem};
        break;
      }
      case 2: id = good; break;
      case 3: {
        // The trusted authority and the right names, so that only the validity period can fail.
        auto p = test::test_ca().issue({"localhost"}, {"127.0.0.1"}, -30, -1);
        id = testpeers::TlsIdentity{p.cert_pem, p.key_pem};
        break;
      }
      // No identity is set, so the server speaks plain text and its greeting arrives where the
      // client expects a TLS handshake.
      case 4: break;
      case 5:
        id = good;
        // Holds the server at TLS 1.0. The client doesn't accept that version, so the handshake
        // fails before any certificate matters, hence SSLError and not the verification kind.
        id->max_version = TLS1_VERSION;
        break;
    }
    std::vector<Step> script = {Step::send("* OK hello\r\n"), Step::pause(200ms)};
    ScriptedServer srv(script, id);
    testing::WireTestHooks h;
    h.is_public = testing::loopback_or_public;
    h.extra_ca_file = test::test_ca_file();
    h.io_timeout = 2'000ms;
    // All names lead to loopback, "mail.other.test" included. The certificate is still checked
    // against the name in the endpoint, not against the address.
    h.resolve = [](std::string_view, std::uint16_t) -> WireResult<std::vector<IpAddress>> {
      return std::vector{*IpAddress::parse("127.0.0.1")};
    };
    testing::set_wire_hooks(h);
    auto s = wire_connect(MailEndpoint{c.host, srv.port(), true, true});
    if (std::string_view(c.kind).empty()) {
      ASSERT_TRUE(s) << s.error().message;
      continue;
    }
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, c.kind) << s.error().message;
    // All TLS faults, whether from the certificate or the protocol, reach the user under the
    // network code.
    EXPECT_EQ(to_mail_error(s.error()).code, Code::network);
  }
}

TEST(WireTls, InvalidServerNameIsRefused) {
  ScriptedServer srv({Step::silent()});
  testing::WireTestHooks h;
  h.is_public = testing::loopback_or_public;
  // The lookup is replaced so that the malformed name gets past resolution and reaches the TLS
  // step, which is where it must be refused.
  h.resolve = [](std::string_view, std::uint16_t) -> WireResult<std::vector<IpAddress>> {
    return std::vector{*IpAddress::parse("127.0.0.1")};
  };
  testing::set_wire_hooks(h);
  auto s = wire_connect(MailEndpoint{"bad_name..test", srv.port(), true, true});
  testing::clear_wire_hooks();
  ASSERT_FALSE(s);
  // The server never says a word, so a handshake that was merely waiting would end in a time-out;
  // SSLError shows that the name itself was turned down.
  EXPECT_EQ(s.error().kind, "SSLError");
}

TEST(WireErrors, IoFailureKinds) {
  struct Row {
    IoFailure f;
    MailFault want;
  };
  // A TLS cause decides the kind before errno is looked at, and keeps its own text. EAGAIN and
  // ETIMEDOUT both read "timed out", without a number. An errno without a kind of its own, such as
  // ENETUNREACH, falls back to OSError but keeps its number and text.
  const Row rows[] = {
      {{0, false, IoFailure::Tls::cert_rejected, "certificate verify failed: x"},
       {"SSLCertVerificationError", "certificate verify failed: x"}},
      {{0, false, IoFailure::Tls::other, "wrong version number"}, {"SSLError", "wrong version number"}},
      {io_failure_from_errno(ECONNREFUSED), {"ConnectionRefusedError", "[Errno 111] Connection refused"}},
      {io_failure_from_errno(ECONNRESET), {"ConnectionResetError", "[Errno 104] Connection reset by peer"}},
      {io_failure_from_errno(ECONNABORTED), {"ConnectionAbortedError", "[Errno 103] Software caused connection abort"}},
      {io_failure_from_errno(EPIPE), {"BrokenPipeError", "[Errno 32] Broken pipe"}},
      {io_failure_from_errno(EAGAIN), {"TimeoutError", "timed out"}},
      {io_failure_from_errno(ETIMEDOUT), {"TimeoutError", "timed out"}},
      {io_failure_from_errno(ENETUNREACH), {"OSError", "[Errno 101] Network is unreachable"}},
      {{0, false, IoFailure::Tls::none, "odd failure"}, {"OSError", "odd failure"}},
  };
  for (const auto& r : rows) EXPECT_EQ(wire_error_kind(r.f), r.want) << r.want.kind;
}

TEST(WireErrors, ReplyCodesAndSentences) {
  struct Row {
    const char* kind;
    Code code;
    const char* text;
  };
  // The message "m" shows what each kind does with it: passed on as it is, wrapped in a sentence,
  // or dropped for a fixed one. "SSL" against "SS" marks the edge of the prefix match: three
  // letters are enough for a network error, two are not. "abort" is a network fault while "error"
  // is blamed on the server's answer.
  const Row rows[] = {
      {"DB", Code::store, "本地邮件库出错：m"},
      {"Stale", Code::stale, "m"},
      {"NotFound", Code::not_found, "m"},
      {"ValueError", Code::input, "m"},
      {"LoginFailed", Code::auth, "m"},
      {"Unsupported", Code::unsupported, "m"},
      {"SMTPMaybeSent", Code::maybe_sent,
       "这封信可能已经发出去了：发信服务器收下了信，没等到它确认就断了。先去「已发送」里看一眼，没有再重发。"},
      {"SMTPSenderRefused", Code::rejected, "发信服务器不让用这个地址发信"},
      {"SMTPRecipientsRefused", Code::rejected, "收件人地址被邮箱服务器拒了，这封信谁都没发出去：m。改掉这个地址再发"},
      {"SMTPAuthenticationError", Code::auth, "发信服务器不认这个授权码，要重新授权"},
      {"TimeoutError", Code::network, "连不上邮箱服务器（m）"},
      {"abort", Code::network, "连不上邮箱服务器（m）"},
      {"gaierror", Code::network, "连不上邮箱服务器（m）"},
      {"SSLCertVerificationError", Code::network, "连不上邮箱服务器（m）"},
      {"SSL", Code::network, "连不上邮箱服务器（m）"},
      {"SS", Code::server, "邮箱服务器回了没见过的话（SS：m）"},
      {"error", Code::server, "邮箱服务器回了没见过的话（error：m）"},
      {"RuntimeError", Code::server, "邮箱服务器回了没见过的话（RuntimeError：m）"},
  };
  for (const auto& r : rows) {
    auto e = to_mail_error({r.kind, "m"});
    EXPECT_EQ(e.code, r.code) << r.kind;
    EXPECT_EQ(e.text, r.text) << r.kind;
  }
  // Cut to 160 characters, counted as characters.
  std::string long_text;
  // This character takes three bytes in UTF-8, so a cut at 160 bytes would leave only 53 of them
  // and split the next one.
  for (int i = 0; i < 200; ++i) long_text += "字";
  std::string cut;
  for (int i = 0; i < 160; ++i) cut += "字";
  EXPECT_EQ(to_mail_error({"OSError", long_text}).text, "连不上邮箱服务器（" + cut + "）");
  // Input errors are passed on whole: all 200 characters remain, so the cut belongs to the wrapped
  // sentences.
  EXPECT_EQ(to_mail_error({"ValueError", long_text}).text, long_text);
}

}  // namespace
}  // namespace tovix::maillib
