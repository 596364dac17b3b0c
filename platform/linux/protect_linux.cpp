// Data protection on Linux: the sealing key is a random 32-byte key kept in
// the user's Secret Service (GNOME Keyring, KWallet's secret service, ...)
// under the schema "cn.tovix.windows.session". The key is looked up once and
// kept in memory; a key store that does not answer is remembered too, so the
// program asks the bus only once and then keeps its session in memory.
#include <fmt/format.h>
#include <libsecret/secret.h>
#include <sodium.h>

#include <cstring>
#include <mutex>
#include <optional>

#include "../src/secretbox.hpp"
#include "platform/protect.hpp"
#include "secret_service.hpp"

namespace tovix::platform {

namespace {

constexpr const char* kPurpose = "session.bin";

const SecretSchema* session_key_schema() {
  static const SecretSchema schema = {
      "cn.tovix.windows.session",
      SECRET_SCHEMA_NONE,
      {
          {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

std::unexpected<Error> keyring_error(GError* err, std::string_view what) {
  return secret_service_error(err, what, std::string(kNoKeyring));
}

// The stored key: nullopt when none is stored yet.
Result<std::optional<secretbox::Key>> lookup_key() {
  GError* err = nullptr;
  gchar* text = secret_password_lookup_sync(session_key_schema(), nullptr, &err, "purpose", kPurpose, nullptr);
  if (err) return keyring_error(err, "lookup");
  if (!text) return std::optional<secretbox::Key>{};
  secretbox::Key key;
  std::size_t len = 0;
  int rc = sodium_base642bin(key.data(), key.size(), text, std::strlen(text), nullptr, &len, nullptr,
                             sodium_base64_VARIANT_ORIGINAL);
  secret_password_free(text);
  // A stored value that is not our key is treated as absent and replaced.
  if (rc != 0 || len != key.size()) return std::optional<secretbox::Key>{};
  return std::optional<secretbox::Key>{key};
}

Status store_key(const secretbox::Key& key) {
  char text[sodium_base64_ENCODED_LEN(secretbox::kKeyBytes, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(text, sizeof text, key.data(), key.size(), sodium_base64_VARIANT_ORIGINAL);
  GError* err = nullptr;
  gboolean ok = secret_password_store_sync(session_key_schema(), SECRET_COLLECTION_DEFAULT, "Tovix session key", text,
                                           nullptr, &err, "purpose", kPurpose, nullptr);
  sodium_memzero(text, sizeof text);
  if (!ok || err) return keyring_error(err, "store");
  return {};
}

class KeyCache {
 public:
  // The key; with `create`, a missing key is made and stored.
  Result<std::optional<secretbox::Key>> get(bool create) {
    std::lock_guard lk(mu_);
    if (key_) return key_;
    if (failure_) return std::unexpected(*failure_);
    auto found = lookup_key();
    if (!found) return remember(found.error());
    if (!*found && create) {
      auto fresh = secretbox::random_key();
      if (!fresh) return std::unexpected(fresh.error());
      if (auto stored = store_key(*fresh); !stored) return remember(stored.error());
      // Read it back: when two processes raced, both settle on the key stored last.
      found = lookup_key();
      if (!found) return remember(found.error());
      if (!*found) return fail(std::string(kNoKeyring), "Secret Service did not keep the session key");
    }
    if (*found) key_ = **found;
    return *found;
  }

  // Removes the stored key; this process forgets it too.
  Status forget() {
    std::lock_guard lk(mu_);
    GError* err = nullptr;
    secret_password_clear_sync(session_key_schema(), nullptr, &err, "purpose", kPurpose, nullptr);
    if (err) return keyring_error(err, "clear");
    if (key_) sodium_memzero(key_->data(), key_->size());
    key_.reset();
    return {};
  }

 private:
  std::unexpected<Error> remember(Error e) {
    failure_ = e;
    return std::unexpected(std::move(e));
  }

  std::mutex mu_;
  std::optional<secretbox::Key> key_;
  std::optional<Error> failure_;
};

KeyCache& key_cache() {
  static KeyCache cache;
  return cache;
}

}  // namespace

Result<std::string> protect_data(std::string_view plain) {
  auto key = TOVIX_TRY(key_cache().get(true));
  return secretbox::seal(*key, plain);
}

Result<std::string> unprotect_data(std::string_view sealed) {
  auto key = TOVIX_TRY(key_cache().get(false));
  if (!key) return fail(std::string(kBadData), "no session key is stored for this user");
  return secretbox::open(*key, sealed);
}

Status forget_protection_key() { return key_cache().forget(); }

}  // namespace tovix::platform
