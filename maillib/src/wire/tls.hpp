#pragma once
// OpenSSL behind MailStream.
#include <openssl/ssl.h>

#include <memory>

#include "maillib/wire.hpp"

namespace tovix::maillib {

struct MailStream::Tls {
  std::shared_ptr<SSL_CTX> ctx;  // keeps the shared configuration alive
  SSL* ssl = nullptr;
  ~Tls() {
    if (ssl) SSL_free(ssl);
  }
};

std::expected<std::size_t, IoFailure> tls_read(MailStream::Tls& t, char* buf, std::size_t n);
std::expected<void, IoFailure> tls_write(MailStream::Tls& t, std::string_view bytes);

}  // namespace tovix::maillib
