/*
 * Makes a throwaway certificate authority and certificates signed by it, all in memory with
 * OpenSSL. The TestCa constructor builds a self-signed root and keeps its key and certificate in
 * Impl; issue makes a new key per call, signs with the root's key and returns both parts as PEM
 * text. In both, the signature comes last, because it covers every field and extension set before
 * it.
 */
#include "test_support/test_certs.hpp"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace tovix::testing {

namespace {

EVP_PKEY* new_key() {
  EVP_PKEY* k = EVP_EC_gen("P-256");
  if (!k) throw std::runtime_error("EC key generation failed");
  return k;
}

std::string pem_of(X509* x) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  // data points into the BIO's own buffer, so the bytes are copied before BIO_free.
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(b);
  return out;
}

std::string pem_of(EVP_PKEY* k) {
  BIO* b = BIO_new(BIO_s_mem());
  // No cipher and no password: the key is written unencrypted.
  PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(b);
  return out;
}

void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context lets values such as "hash" and "keyid" be worked out from the subject's and the
  // issuer's certificates. For the root both are the same.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("bad extension " + value);
  // X509_add_ext stores a copy, so ext is still freed here; -1 appends it.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

long next_serial() {
  // The first serial is 1001. The atomic keeps serials distinct within the process even when
  // threads issue at once.
  static std::atomic<long> serial{1000};
  return ++serial;
}

X509* new_cert(const std::string& cn, EVP_PKEY* key, long from_days, long to_days) {
  X509* x = X509_new();
  // The field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), next_serial());
  // Days are relative to now and may be negative: -2 gives -172800 seconds, a start two days ago.
  X509_gmtime_adj(X509_getm_notBefore(x), from_days * 86400L);
  X509_gmtime_adj(X509_getm_notAfter(x), to_days * 86400L);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  return x;
}

}  // namespace

struct TestCa::Impl {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  ~Impl() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

TestCa::TestCa(const std::string& cn) : impl_(std::make_unique<Impl>()) {
  impl_->key = new_key();
  impl_->cert = new_cert(cn, impl_->key, -2, 365);
  X509_set_issuer_name(impl_->cert, X509_get_subject_name(impl_->cert));
  add_ext(impl_->cert, impl_->cert, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(impl_->cert, impl_->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The hash is taken from the public key, already set by new_cert. issue relies on this
  // extension: "keyid" copies it into each leaf.
  add_ext(impl_->cert, impl_->cert, NID_subject_key_identifier, "hash");
  X509_sign(impl_->cert, impl_->key, EVP_sha256());
  cert_pem_ = pem_of(impl_->cert);
}

TestCa::~TestCa() = default;

CertPair TestCa::issue(const std::vector<std::string>& dns, const std::vector<std::string>& ips, long from_days,
                       long to_days) const {
  EVP_PKEY* key = new_key();
  // The common name is the first DNS name, else the first IP, else "peer".
  std::string cn = dns.empty() ? (ips.empty() ? "peer" : ips.front()) : dns.front();
  X509* x = new_cert(cn, key, from_days, to_days);
  X509_set_issuer_name(x, X509_get_subject_name(impl_->cert));
  std::string san;
  // Builds OpenSSL's comma-separated form: a.test and b.test become "DNS:a.test,DNS:b.test". With
  // no names at all the extension is left out.
  const auto add = [&san](const char* kind, const std::string& v) {
    if (!san.empty()) san += ',';
    san += kind;
    san += v;
  };
  for (const auto& d : dns) add("DNS:", d);
  for (const auto& i : ips) add("IP:", i);
  add_ext(x, impl_->cert, NID_basic_constraints, "critical,CA:FALSE");
  add_ext(x, impl_->cert, NID_ext_key_usage, "serverAuth");
  add_ext(x, impl_->cert, NID_authority_key_identifier, "keyid");
  if (!san.empty()) add_ext(x, impl_->cert, NID_subject_alt_name, san);
  X509_sign(x, impl_->key, EVP_sha256());
  CertPair out{pem_of(x), pem_of(key)};
  X509_free(x);
  EVP_PKEY_free(key);
  return out;
}

}  // namespace tovix::testing
