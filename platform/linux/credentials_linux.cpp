// Mail credentials on Linux: items of the user's Secret Service under the
// schema "cn.tovix.windows.mail", beside the session key's schema. Each item
// carries its target text and the constant purpose "mail-credential", which
// is what the clean-up searches for: the Secret Service matches whole
// attribute values, never a prefix of the target.
#include <fmt/format.h>
#include <libsecret/secret.h>

#include "platform/credentials.hpp"
#include "secret_service.hpp"

namespace tovix::platform {

namespace {

constexpr const char* kPurpose = "mail-credential";

const SecretSchema* mail_schema() {
  static const SecretSchema schema = {
      "cn.tovix.windows.mail",
      SECRET_SCHEMA_NONE,
      {
          {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

std::unexpected<Error> keyring_error(GError* err, std::string_view what) {
  return secret_service_error(err, what, "keyring");
}

}  // namespace

Result<std::optional<std::string>> read_mail_credential(std::string_view target) {
  std::string t(target);
  GError* err = nullptr;
  gchar* text =
      secret_password_lookup_sync(mail_schema(), nullptr, &err, "target", t.c_str(), "purpose", kPurpose, nullptr);
  if (err) return keyring_error(err, "lookup");
  if (!text) return std::optional<std::string>();
  std::optional<std::string> out(text);
  secret_password_free(text);
  return out;
}

Status write_mail_credential(std::string_view target, std::string_view secret) {
  std::string t(target), s(secret);
  GError* err = nullptr;
  gboolean ok = secret_password_store_sync(mail_schema(), SECRET_COLLECTION_DEFAULT, t.c_str(), s.c_str(), nullptr,
                                           &err, "target", t.c_str(), "purpose", kPurpose, nullptr);
  std::fill(s.begin(), s.end(), '\0');
  if (!ok || err) return keyring_error(err, "store");
  return {};
}

Status delete_mail_credential(std::string_view target) {
  std::string t(target);
  GError* err = nullptr;
  secret_password_clear_sync(mail_schema(), nullptr, &err, "target", t.c_str(), "purpose", kPurpose, nullptr);
  if (err) return keyring_error(err, "clear");
  return {};
}

// Every item of ours, locked ones unlocked first, removed one by one: a
// failed removal does not stop the others.
Status clear_mail_credentials() {
  GError* err = nullptr;
  GList* found = secret_password_search_sync(mail_schema(),
                                             static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                             nullptr, &err, "purpose", kPurpose, nullptr);
  if (err) return keyring_error(err, "search");
  int failed = 0;
  for (GList* l = found; l; l = l->next) {
    GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(l->data));
    GError* clear_err = nullptr;
    secret_password_clearv_sync(mail_schema(), attributes, nullptr, &clear_err);
    if (clear_err) {
      ++failed;
      g_error_free(clear_err);
    }
    g_hash_table_unref(attributes);
  }
  g_list_free_full(found, g_object_unref);
  if (failed) return fail("keyring", fmt::format("Secret Service: {} mail credentials not removed", failed));
  return {};
}

}  // namespace tovix::platform
