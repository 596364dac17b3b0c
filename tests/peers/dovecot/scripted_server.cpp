/*
 * Listens on a socket and plays a list of steps to one client on a background thread. The
 * constructor binds, listens and starts the thread; the thread accepts a client, does the TLS
 * handshake if an identity was given, then takes the steps in order until one stops the script.
 * Lines read and deviations are gathered under a mutex, and the accessors join the thread before
 * they return them, so a test drives its client first and asks afterwards.
 */
#include "dovecot/scripted_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <stdexcept>

namespace tovix::testpeers {

namespace {

// Limits a single wait for the socket, not a whole step: a line that arrives in pieces gets a
// fresh 10 seconds for each piece.
constexpr int kStepTimeoutMs = 10'000;

// One accepted connection, plain or TLS.
class Conn {
 public:
  // Takes over both the descriptor and the SSL object (null for plain); the SSL_CTX stays with the
  // caller.
  Conn(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Conn() {
    if (ssl_) SSL_free(ssl_);
    ::close(fd_);
  }
  bool wait_readable(int ms) {
    // Bytes OpenSSL has already decrypted are no longer in the socket, so poll() alone would wait
    // for data that is already here.
    if (ssl_ && SSL_pending(ssl_) > 0) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  // >0 bytes, 0 end, <0 failure
  long read(char* buf, std::size_t n) {
    if (ssl_) {
      std::size_t got = 0;
      // Under TLS a failure and an orderly end both give 0; a negative result comes only from
      // recv(). Callers stop on either.
      return SSL_read_ex(ssl_, buf, n, &got) == 1 ? static_cast<long>(got) : 0;
    }
    return ::recv(fd_, buf, n, 0);
  }
  bool write(const std::string& s) {
    if (ssl_) {
      std::size_t put = 0;
      return s.empty() || SSL_write_ex(ssl_, s.data(), s.size(), &put) == 1;
    }
    // send() may take only part of the bytes, so the loop goes on from `off`; MSG_NOSIGNAL turns a
    // vanished client into an error return.
    std::size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool start_tls(SSL_CTX* ctx) {
    // Plaintext left over from before the handshake would otherwise be returned by read_line() as
    // if it had come through TLS.
    pending_.clear();
    ssl_ = SSL_new(ctx);
    SSL_set_fd(ssl_, fd_);
    if (SSL_accept(ssl_) == 1) return true;
    ERR_clear_error();
    return false;
  }
  // One line without its line end; nullopt at the end or on time-out.
  std::optional<std::string> read_line() {
    // Serves from `pending_` first, since one read can bring several lines: "a\r\nb" returns "a"
    // and keeps "b" until its line feed arrives.
    for (;;) {
      auto lf = pending_.find('\n');
      if (lf != std::string::npos) {
        std::string line = pending_.substr(0, lf);
        pending_.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (!wait_readable(kStepTimeoutMs)) return std::nullopt;
      char buf[4096];
      long n = read(buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  SSL* ssl_;
  std::string pending_;
};

// The caller frees the returned context. It holds its own references to the certificate and key,
// which is why both are released here.
SSL_CTX* server_ctx(const TlsIdentity& id) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  BIO* cb = BIO_new_mem_buf(id.cert_pem.data(), static_cast<int>(id.cert_pem.size()));
  X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  BIO_free(cb);
  BIO* kb = BIO_new_mem_buf(id.key_pem.data(), static_cast<int>(id.key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  BIO_free(kb);
  if (!cert || !key || SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1)
    throw std::runtime_error("scripted server: bad certificate");
  X509_free(cert);
  EVP_PKEY_free(key);
  // OpenSSL's higher security levels refuse old protocol versions, so the level is lowered too; a
  // minimum of 0 means the lowest version the library supports.
  if (id.max_version) {
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_min_proto_version(ctx, 0);
    SSL_CTX_set_max_proto_version(ctx, id.max_version);
  }
  return ctx;
}

}  // namespace

ScriptedServer::ScriptedServer(std::vector<Step> script, std::optional<TlsIdentity> tls, const std::string& address,
                               std::uint16_t port)
    : tls_(std::move(tls)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 4) != 0)
    throw std::runtime_error("scripted server: cannot listen on " + address);
  // With port 0 the kernel picks a free port, and getsockname() is how port() learns it.
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // Started last, when the socket already listens: a client may connect as soon as the constructor
  // returns and waits in the backlog until accepted.
  thread_ = std::thread([this, s = std::move(script)]() mutable { run(std::move(s)); });
}

// Shutting down the listening socket wakes a thread still polling for a client, so join() need not
// sit out the time-out. A script already being played is waited for to its end.
ScriptedServer::~ScriptedServer() {
  ::shutdown(listen_fd_, SHUT_RDWR);
  join();
  ::close(listen_fd_);
}

void ScriptedServer::join() {
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> ScriptedServer::received() {
  // Joins before locking: the thread needs `mu_` to record its results, so waiting for it with the
  // lock held would deadlock.
  join();
  std::lock_guard l(mu_);
  return received_;
}

std::string ScriptedServer::problems() {
  join();
  std::lock_guard l(mu_);
  return problems_;
}

void ScriptedServer::run(std::vector<Step> script) {
  // OpenSSL writes with plain write(): keep a client that has gone from
  // ending the test program with SIGPIPE (signals from a write go to the
  // writing thread, so this thread alone ignores them).
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
  pollfd p{listen_fd_, POLLIN, 0};
  if (::poll(&p, 1, kStepTimeoutMs) <= 0) {
    std::lock_guard l(mu_);
    problems_ += "no client came; ";
    return;
  }
  int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SSL* ssl = nullptr;
  SSL_CTX* ctx = nullptr;
  if (tls_) {
    ctx = server_ctx(*tls_);
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    // No Conn owns the socket and SSL object yet, so this failure path releases them by hand.
    if (SSL_accept(ssl) != 1) {
      ERR_clear_error();
      SSL_free(ssl);
      SSL_CTX_free(ctx);
      ::close(fd);
      std::lock_guard l(mu_);
      problems_ += "handshake failed; ";
      return;
    }
  }
  {
    // The inner scope closes the connection before the context is freed below.
    Conn c(fd, ssl);
    for (const auto& step : script) {
      // A `break` inside the switch leaves only the switch; this flag carries the end of the
      // script out to the loop.
      bool stop = false;
      switch (step.kind) {
        case Step::Kind::send:
          if (!c.write(step.data)) stop = true;
          break;
        case Step::Kind::expect: {
          auto line = c.read_line();
          // Locked only after the line is in, so the mutex is not held during the wait.
          std::lock_guard l(mu_);
          if (!line) {
            problems_ += "client sent nothing (wanted " + step.data + "); ";
            stop = true;
            break;
          }
          received_.push_back(*line);
          // A wrong line is noted and the script goes on, while a missing one ends it: expecting
          // "RS0001 LOGIN" and getting "RS0001 NOOP" adds a problem, then the next step runs.
          if (!line->starts_with(step.data)) problems_ += "got " + *line + " (wanted " + step.data + "); ";
          break;
        }
        case Step::Kind::pause: std::this_thread::sleep_for(step.wait); break;
        case Step::Kind::close: stop = true; break;
        case Step::Kind::start_tls: {
          // Built on first use and kept for the rest of the run; a context made for a TLS listener
          // is reused.
          if (!ctx) ctx = server_ctx(*step.tls);
          if (!c.start_tls(ctx)) {
            std::lock_guard l(mu_);
            problems_ += "handshake failed; ";
            stop = true;
          }
          break;
        }
        case Step::Kind::silent: {
          char buf[512];
          // Discards whatever arrives. The hold ends when the client closes, a read fails, or
          // nothing comes for 10 seconds.
          while (c.wait_readable(kStepTimeoutMs) && c.read(buf, sizeof buf) > 0) {
          }
          stop = true;
          break;
        }
      }
      if (stop) break;
    }
  }
  if (ctx) SSL_CTX_free(ctx);
}

// The client's first tag must be RS0001, since the final OK is fixed text and does not copy the
// tag received.
std::vector<Step> imap_hello(const std::string& caps) {
  return {Step::send("* OK ready\r\n"), Step::expect("RS0001 CAPABILITY"),
          Step::send("* CAPABILITY " + caps + "\r\nRS0001 OK done\r\n")};
}

}  // namespace tovix::testpeers
