#pragma once
// Composing mail: checked recipients, threading headers from the message
// answered, the assistant's footer, Date and Message-ID, and the bytes of one
// single-part text/plain UTF-8 message with encoded words where needed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "maillib/accounts.hpp"
#include "maillib/error.hpp"
#include "maillib/transport.hpp"

namespace tovix::maillib {

inline constexpr std::size_t max_recipients = 20;
inline constexpr std::size_t max_subject_chars = 300;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ComposedMail {
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::string to_header;  // the To and Cc values as written
  std::string cc_header;
  std::string message_id;
  std::string bytes;  // the whole message, CRLF line ends
};

struct ReplyTarget {
  std::string message_id;
  std::string refs;
  std::string subject;
};

// The bare addresses of an address list, in order; kind ValueError
// "「…」不是一个邮箱地址" for the first one that is not an address.
MailResult<std::vector<std::string>> check_recipients(std::string_view list);
MailResult<std::optional<ReplyTarget>> load_reply_target(std::int64_t id);
std::string mail_footer(std::string_view public_url);
std::string new_message_id(std::string_view sender);
std::string date_header_text();
std::string build_mime_message(const HeaderList& headers, std::string_view body);
// Every step before the network: the recipients, the headers and the bytes.
MailResult<ComposedMail> compose_mail(const MailAccount& account, const OutgoingMail& mail);

}  // namespace tovix::maillib
