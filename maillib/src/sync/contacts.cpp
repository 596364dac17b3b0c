// Recording the addresses the user writes to.
#include "sync/contacts.hpp"

#include <optional>

#include "lib/utext.hpp"
#include "maillib/mime.hpp"

namespace tovix::maillib {

MailStatus add_contacts(Db& db, std::string_view account, std::string_view address_list) {
  // A message without Cc gives "to, " when its two lists are joined.
  auto edge = [](char c) { return c == ',' || c == ' '; };
  while (!address_list.empty() && edge(address_list.front())) address_list.remove_prefix(1);
  while (!address_list.empty() && edge(address_list.back())) address_list.remove_suffix(1);

  std::optional<Stmt> insert;
  for (const auto& a : parse_address_list(address_list)) {
    if (a.address.find('@') == std::string::npos) continue;
    if (!insert) {
      auto s = TOVIX_TRY(db.prepare("INSERT OR IGNORE INTO contacts (account, address) VALUES (?, ?)"));
      insert.emplace(std::move(s));
    }
    insert->reset();
    insert->bind(1, account).bind(2, utext::to_lower(a.address));
    TOVIX_TRY(insert->run());
  }
  return {};
}

}  // namespace tovix::maillib
