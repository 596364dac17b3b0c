#pragma once
// Fetching one message's body from its server: the folder examined read-only
// and checked against the stored UIDVALIDITY, the body structure, then only
// the text part (and the HTML part with its inline images when asked), each
// capped; every other part listed as an attachment, never downloaded.
#include <boost/json/array.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "maillib/accounts.hpp"
#include "maillib/imap.hpp"
#include "maillib/imap_parse.hpp"
#include "maillib/mime.hpp"

namespace tovix::maillib {

namespace bj = boost::json;

inline constexpr std::int64_t body_part_cap = 2'097'152;
inline constexpr std::int64_t image_fetch_budget = 524'288;
inline constexpr std::size_t image_substitution_budget = 2'097'152;

struct MessageLocator {
  std::string account;
  std::string folder;
  std::int64_t uid = 0;
  std::string uidvalidity;
};

struct FetchedBody {
  std::string text;
  bj::array attachments;
  bool truncated = false;
  std::optional<std::string> html;
};

MailResult<FetchedBody> fetch_message_body(const MailAccount& account, const MailAuth& auth,
                                           const MessageLocator& locator, bool rich);
WireResult<MimePart> fetch_body_part(ImapSession& s, std::int64_t uid, const BodyStructurePart& part, std::int64_t cap);
std::vector<BodyStructurePart> non_body_parts(std::span<const BodyStructurePart> parts);
bj::array attachment_list(std::span<const BodyStructurePart> parts);
// The leaves of a BODYSTRUCTURE as the response parser gave it.
std::vector<BodyStructurePart> body_structure_parts(const ImapItem& structure);
// The HTML with each cid: reference to a fetched image part written as a
// data: URI, within the fetch and substitution budgets. Never fails.
std::string inline_cid_images(ImapSession& s, std::int64_t uid, std::string_view html,
                              std::span<const BodyStructurePart> non_body);

}  // namespace tovix::maillib
