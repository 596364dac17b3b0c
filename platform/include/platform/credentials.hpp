#pragma once
// The key store that keeps the mail accounts' password credentials between
// runs: one item per account, named by its target text "Tovix.Mail/{id}",
// holding the credential's compact JSON.
//   Linux: the Secret Service (libsecret), schema "cn.tovix.windows.mail",
//          attributes `target` and `purpose` = "mail-credential" (the Secret
//          Service matches whole values only, so clearing all of them
//          searches by `purpose`).
//   sim:   a map in memory (see credentials_sim.hpp).
// Every call blocks (a locked keyring may wait for its unlock prompt): run
// them off the asynchronous runtime's threads.
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tovix::platform {

// "Tovix.Mail/" followed by the account id, unchanged.
std::string mail_credential_target(std::string_view account_id);

// The stored text of the target; nothing when no item has that target.
Result<std::optional<std::string>> read_mail_credential(std::string_view target);
// Creates or replaces the item of the target.
Status write_mail_credential(std::string_view target, std::string_view secret);
// Removes the item of the target (none stored counts as done).
Status delete_mail_credential(std::string_view target);
// Removes every item of ours (none stored counts as done).
Status clear_mail_credentials();

// The calls as values, for code that is handed its key store (the mail
// bridge) instead of naming the backend.
struct CredentialStore {
  Result<std::optional<std::string>> (*read)(std::string_view target) = nullptr;
  Status (*write)(std::string_view target, std::string_view secret) = nullptr;
  Status (*remove)(std::string_view target) = nullptr;
  Status (*clear)() = nullptr;
};
inline CredentialStore credential_store() {
  return {&read_mail_credential, &write_mail_credential, &delete_mail_credential, &clear_mail_credentials};
}

}  // namespace tovix::platform
