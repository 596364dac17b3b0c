#pragma once
// Reading a message: the body from the local cache, or fetched once from the
// server and cached when the message row still denotes the same message.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "maillib/error.hpp"
#include "read/fetch.hpp"

namespace tovix::maillib {

struct BodyRecord {
  std::int64_t id = 0;
  MessageLocator locator;  // as read before the fetch
  FetchedBody body;
  std::string snippet;
};

MailResult<bj::object> cmd_read(std::int64_t id, bool rich, const bj::object& request);
MailResult<std::optional<bj::object>> read_cached_body(std::int64_t id, bool rich);
// False when the row no longer denotes the fetched message (nothing written).
MailResult<bool> store_message_body(const BodyRecord& record);

}  // namespace tovix::maillib
