#include "platform/credentials.hpp"

namespace tovix::platform {

std::string mail_credential_target(std::string_view account_id) { return "Tovix.Mail/" + std::string(account_id); }

}  // namespace tovix::platform
