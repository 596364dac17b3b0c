// TLS through OpenSSL: one shared client configuration that trusts the
// system's roots and checks the host name.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "wire/hooks.hpp"
#include "wire/tls.hpp"

namespace tovix::maillib {

namespace {

// Puts TLS on a connected mail socket and moves bytes through it. wire_start_tls takes the cached
// client configuration, sets the name the certificate must match, attaches the socket through a
// custom BIO and runs the handshake; tls_read and tls_write then work on that session. Their
// failures go through tls_failure, which depends on the thread's OpenSSL error queue, so the queue
// is cleared before each TLS call. The cached configuration is shared by connections and changes
// only under the mutex.
std::mutex config_mutex;
// Set after a build even when it gave null, so a failed build is also remembered until
// reset_tls_config.
bool config_built = false;
std::shared_ptr<SSL_CTX> config;

// The text of the newest OpenSSL error, or `fallback`.
std::string openssl_text(std::string_view fallback) {
  // The queue can be emptied before the text is looked up because the lookup needs only the number
  // `e`; it gives null for a code without a known reason.
  unsigned long e = ERR_peek_last_error();
  ERR_clear_error();
  if (e == 0) return std::string(fallback);
  const char* reason = ERR_reason_error_string(e);
  return reason ? reason : std::string(fallback);
}

bool system_roots_present() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const char* file = std::getenv(X509_get_default_cert_file_env());
  if (!file) file = X509_get_default_cert_file();
  // On an error file_size gives the largest possible value, which is also above 0, so `ec` has to
  // be tested too.
  if (file && fs::file_size(file, ec) > 0 && !ec) return true;
  const char* dir = std::getenv(X509_get_default_cert_dir_env());
  if (!dir) dir = X509_get_default_cert_dir();
  ec.clear();
  return dir && fs::is_directory(dir, ec) && !fs::is_empty(dir, ec) && !ec;
}

std::shared_ptr<SSL_CTX> build_config() {
  // SSL_CTX_set_default_verify_paths succeeds even when the default places hold nothing, so this
  // test is what turns missing roots into a clear null result before any handshake.
  if (!system_roots_present()) return nullptr;
  std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!ctx) return nullptr;
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) return nullptr;
  // The extra file adds to the system's roots and does not replace them; if it cannot be loaded,
  // there is no configuration at all.
  if (auto hooks = detail::wire_hooks(); hooks && !hooks->extra_ca_file.empty()) {
    if (SSL_CTX_load_verify_locations(ctx.get(), hooks->extra_ca_file.c_str(), nullptr) != 1) return nullptr;
  }
  // Mail servers often drop the connection without a close notification
  // after BYE; the protocols' own framing tells a complete reply.
  SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_AUTO_RETRY);
  ERR_clear_error();
  return ctx;
}

std::shared_ptr<SSL_CTX> shared_tls_config() {
  std::lock_guard lock(config_mutex);
  if (!config_built) {
    config = build_config();
    config_built = true;
  }
  return config;
}

// A socket BIO that writes with MSG_NOSIGNAL: a server that has closed its
// end must give BrokenPipeError, not a SIGPIPE that ends the program.
int bio_write(BIO* b, const char* data, int len) {
  BIO_clear_retry_flags(b);
  for (;;) {
    ssize_t n = ::send(static_cast<int>(BIO_get_fd(b, nullptr)), data, static_cast<std::size_t>(len), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    // On a socket with a send time-out, EAGAIN means that the time ran out. The retry flag makes
    // SSL_get_error answer SSL_ERROR_WANT_WRITE, which tls_failure reports as timed out.
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(b);
    return -1;
  }
}

int bio_read(BIO* b, char* data, int len) {
  BIO_clear_retry_flags(b);
  for (;;) {
    ssize_t n = ::recv(static_cast<int>(BIO_get_fd(b, nullptr)), data, static_cast<std::size_t>(len), 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(b);
    return -1;
  }
}

int bio_puts(BIO* b, const char* str) { return bio_write(b, str, static_cast<int>(std::strlen(str))); }

// Built once, on first use, and kept for the life of the program. Only the transfers are replaced;
// control, create and destroy come from OpenSSL's own socket method.
BIO_METHOD* nosignal_socket_method() {
  static BIO_METHOD* m = [] {
    BIO_METHOD* meth =
        BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "tovix mail socket");
    const BIO_METHOD* base = BIO_s_socket();
    BIO_meth_set_write(meth, bio_write);
    BIO_meth_set_read(meth, bio_read);
    BIO_meth_set_puts(meth, bio_puts);
    BIO_meth_set_ctrl(meth, BIO_meth_get_ctrl(base));  // fd get/set, flush, eof
    BIO_meth_set_create(meth, BIO_meth_get_create(base));
    BIO_meth_set_destroy(meth, BIO_meth_get_destroy(base));
    return meth;
  }();
  return m;
}

bool valid_dns_name(std::string_view h) {
  if (h.empty() || h.size() > 253) return false;
  if (h.back() == '.') h.remove_suffix(1);
  std::size_t label = 0;
  // Runs one past the end so that the last label is checked like the others. For "a-.b", the dot
  // at i = 2 finds label = 2 and h[1] = '-', so the name is refused; "a..b" fails on label == 0.
  for (std::size_t i = 0; i <= h.size(); ++i) {
    if (i == h.size() || h[i] == '.') {
      if (label == 0 || label > 63) return false;
      if (h[i - 1] == '-' || h[i - label] == '-') return false;
      label = 0;
      continue;
    }
    char c = h[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
    ++label;
  }
  return true;
}

// The failure of a TLS call that returned `rc`.
IoFailure tls_failure(SSL* ssl, int rc) {
  int err = SSL_get_error(ssl, rc);
  int saved_errno = errno;
  IoFailure f;
  switch (err) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      ERR_clear_error();
      f.timed_out = true;
      f.text = "timed out";
      return f;
    case SSL_ERROR_SYSCALL:
      if (ERR_peek_last_error() == 0 && saved_errno != 0) {
        f = io_failure_from_errno(saved_errno);
        return f;
      }
      f.tls = IoFailure::Tls::other;
      f.text = openssl_text("EOF occurred in violation of protocol");
      return f;
    default: break;
  }
  // Asked before the general case so that a refused certificate gives its own reason and not just
  // OpenSSL's handshake error.
  long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) {
    ERR_clear_error();
    f.tls = IoFailure::Tls::cert_rejected;
    f.text = std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify);
    return f;
  }
  f.tls = IoFailure::Tls::other;
  f.text = openssl_text("TLS failure");
  return f;
}

}  // namespace

// Open connections hold their own reference and keep the old configuration; the next
// shared_tls_config call builds a new one.
void detail::reset_tls_config() {
  std::lock_guard lock(config_mutex);
  config_built = false;
  config.reset();
}

std::expected<std::size_t, IoFailure> tls_read(MailStream::Tls& t, char* buf, std::size_t n) {
  ERR_clear_error();
  std::size_t got = 0;
  int rc = SSL_read_ex(t.ssl, buf, n, &got);
  if (rc == 1) return got;
  int err = SSL_get_error(t.ssl, rc);
  // The server's close notification is the normal end of the stream, given as 0 bytes and not as a
  // failure.
  if (err == SSL_ERROR_ZERO_RETURN) return 0;
  if (err == SSL_ERROR_SYSCALL && errno == 0 && ERR_peek_last_error() == 0) return 0;
  return std::unexpected(tls_failure(t.ssl, rc));
}

std::expected<void, IoFailure> tls_write(MailStream::Tls& t, std::string_view bytes) {
  while (!bytes.empty()) {
    ERR_clear_error();
    std::size_t put = 0;
    int rc = SSL_write_ex(t.ssl, bytes.data(), bytes.size(), &put);
    if (rc != 1) return std::unexpected(tls_failure(t.ssl, rc));
    bytes.remove_prefix(put);
  }
  return {};
}

WireResult<MailStream> wire_start_tls(MailStream socket, std::string_view host) {
  auto ctx = shared_tls_config();
  if (!ctx) return mail_fault("SSLError", "没有可用的根证书");

  auto tls = std::make_unique<MailStream::Tls>();
  tls->ctx = ctx;
  ERR_clear_error();
  tls->ssl = SSL_new(ctx.get());
  if (!tls->ssl) return mail_fault("SSLError", openssl_text("cannot create the TLS connection"));

  std::string name(host);
  // An IP address is matched against the address entries of the certificate, and no server name is
  // sent, since that TLS extension carries host names only.
  if (IpAddress::parse(name)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls->ssl), name.c_str()) != 1)
      return mail_fault("SSLError", openssl_text("invalid IP address name"));
  } else {
    if (!valid_dns_name(name)) return mail_fault("SSLError", "invalid dns name");
    // A wildcard must be a whole label: "*.example.com" can match, "mail*.example.com" cannot.
    SSL_set_hostflags(tls->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(tls->ssl, name.c_str()) != 1 || SSL_set_tlsext_host_name(tls->ssl, name.c_str()) != 1)
      return mail_fault("SSLError", openssl_text("invalid dns name"));
  }
  BIO* bio = BIO_new(nosignal_socket_method());
  if (!bio) return mail_fault("SSLError", openssl_text("cannot attach the socket"));
  BIO_set_fd(bio, socket.fd_, BIO_NOCLOSE);  // the stream closes the socket
  // The session now owns the BIO; passing the same one for reading and writing uses up a single
  // reference, so it must not be freed here.
  SSL_set_bio(tls->ssl, bio, bio);

  // The handshake runs here, under the socket's read and write time-outs.
  ERR_clear_error();
  // tls_failure takes a non-zero errno for the cause of a system error, so a value left by an
  // earlier call must not reach it.
  errno = 0;
  int rc = SSL_connect(tls->ssl);
  if (rc != 1) return std::unexpected(wire_error_kind(tls_failure(tls->ssl, rc)));
  socket.tls_ = std::move(tls);
  return socket;
}

}  // namespace tovix::maillib
