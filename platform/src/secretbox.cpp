/*
 * Seals and opens byte strings with libsodium's authenticated secret-key encryption. Each public
 * function first goes through ready(), because libsodium has to be initialised before its other
 * calls, and hands its error on. seal puts the nonce in front of the box and open takes it from
 * there, so besides the key a blob carries all that opening needs.
 */
#include "secretbox.hpp"

#include <sodium.h>

#include "platform/protect.hpp"

namespace tovix::platform::secretbox {

static_assert(kKeyBytes == crypto_secretbox_KEYBYTES);

namespace {

Status ready() {
  // sodium_init is idempotent and thread-safe; 1 means "already initialised".
  if (sodium_init() < 0) return fail(std::string(kCrypto), "libsodium could not be initialised");
  return {};
}

}  // namespace

Result<Key> random_key() {
  TOVIX_TRY(ready());
  Key key;
  crypto_secretbox_keygen(key.data());
  return key;
}

Result<std::string> seal(const Key& key, std::string_view plain) {
  TOVIX_TRY(ready());
  // A 5-byte text gives 24 + 16 + 5 = 45 bytes.
  std::string blob(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  if (crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                            plain.size(), out, key.data()) != 0)
    return fail(std::string(kCrypto), "sealing failed");
  return blob;
}

Result<std::string> open(const Key& key, std::string_view blob) {
  TOVIX_TRY(ready());
  constexpr std::size_t overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  // Must come before the subtraction below, which is unsigned and would wrap. A blob of exactly
  // overhead bytes can still open, to an empty text.
  if (blob.size() < overhead) return fail(std::string(kBadData), "the sealed data is truncated");
  std::string plain(blob.size() - overhead, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + crypto_secretbox_NONCEBYTES,
                                 blob.size() - crypto_secretbox_NONCEBYTES, in, key.data()) != 0)
    return fail(std::string(kBadData), "the sealed data is damaged or was sealed under another key");
  return plain;
}

}  // namespace tovix::platform::secretbox
