// Fetching a message body.
#include "read/fetch.hpp"

#include <boost/json/object.hpp>

#include <fmt/format.h>

#include "maillib/imap_mailbox.hpp"
#include "read/imap_account.hpp"

namespace tovix::maillib {

namespace {

constexpr std::string_view gone = "服务器上没有这封信了（可能被挪走或删了）";

bool is_body_text(const BodyStructurePart& p) { return !counts_as_attachment(p); }

BodyStructureItem neutral(const ImapItem& item) {
  BodyStructureItem out;
  switch (item.kind) {
    case ImapItem::Kind::nil: out.kind = BodyStructureItem::Kind::nil; break;
    case ImapItem::Kind::atom: out.kind = BodyStructureItem::Kind::atom; break;
    case ImapItem::Kind::bytes: out.kind = BodyStructureItem::Kind::string; break;
    case ImapItem::Kind::list: out.kind = BodyStructureItem::Kind::list; break;
  }
  out.text = item.text;
  out.items.reserve(item.items.size());
  for (const auto& i : item.items) out.items.push_back(neutral(i));
  return out;
}

std::string section_value(const FetchRecord& r, std::string_view prefix) {
  for (const auto& [name, bytes] : r.sections)
    if (name.starts_with(prefix)) return bytes;
  return {};
}

const BodyStructurePart* next_html_part(std::span<const BodyStructurePart> parts) {
  for (const auto& p : parts)
    if (p.media_type == "text/html" && is_body_text(p)) return &p;
  return nullptr;
}

MailResult<FetchedBody> fetch_in_session(ImapSession& s, const MessageLocator& locator, bool rich) {
  auto fail = [](const MailFault& f) { return std::unexpected(to_mail_error(f)); };
  auto validity = imap_examine(s, locator.folder);
  if (!validity) return fail(validity.error());
  if (!validity->empty() && *validity != locator.uidvalidity)
    return mail_failure(kind::stale, "这个文件夹的信刚被服务器重新编过号，先同步一下再打开");

  auto records = imap_uid_fetch(s, {locator.uid}, "BODYSTRUCTURE");
  if (!records) return fail(records.error());
  if (records->empty() || !records->front().body_structure) return mail_failure(kind::not_found, std::string(gone));
  auto parts = body_structure_parts(*records->front().body_structure);

  const BodyStructurePart* text_part = nullptr;
  for (const auto& p : parts)
    if (!text_part && p.media_type == "text/plain" && is_body_text(p)) text_part = &p;
  if (!text_part) text_part = next_html_part(parts);

  FetchedBody out;
  auto others = non_body_parts(parts);
  out.attachments = attachment_list(others);
  if (!text_part) {
    if (rich) out.html = "";
    return out;
  }
  auto text = fetch_body_part(s, locator.uid, *text_part, body_part_cap);
  if (!text) return fail(text.error());
  out.truncated = text_part->size > body_part_cap;
  if (rich) {
    const BodyStructurePart* html_part = next_html_part(parts);
    std::string html;
    if (html_part && html_part->section == text_part->section) {
      html = decoded_part_text(*text);
    } else if (html_part) {
      auto h = fetch_body_part(s, locator.uid, *html_part, body_part_cap);
      if (!h) return fail(h.error());
      html = decoded_part_text(*h);
      if (html_part->size > body_part_cap) out.truncated = true;
    }
    out.html = html.empty() ? html : inline_cid_images(s, locator.uid, html, others);
  }
  out.text = message_body_text(*text);
  return out;
}

}  // namespace

std::vector<BodyStructurePart> body_structure_parts(const ImapItem& structure) {
  std::vector<BodyStructurePart> parts;
  walk_body_structure(neutral(structure), "", parts);
  return parts;
}

std::vector<BodyStructurePart> non_body_parts(std::span<const BodyStructurePart> parts) {
  std::vector<BodyStructurePart> out;
  for (const auto& p : parts)
    if (counts_as_attachment(p)) out.push_back(p);
  return out;
}

bj::array attachment_list(std::span<const BodyStructurePart> parts) {
  bj::array out;
  for (const auto& p : parts) {
    bj::object a;
    a["name"] = p.file_name.empty() ? p.media_type : p.file_name;
    a["size"] = p.size;
    a["type"] = p.media_type;
    out.push_back(std::move(a));
  }
  return out;
}

WireResult<MimePart> fetch_body_part(ImapSession& s, std::int64_t uid, const BodyStructurePart& part,
                                     std::int64_t cap) {
  std::string items, header_prefix, content_prefix;
  if (!part.section.empty()) {
    items = fmt::format("BODY.PEEK[{0}.MIME] BODY.PEEK[{0}]<0.{1}>", part.section, cap);
    header_prefix = fmt::format("BODY[{}.MIME]", part.section);
    content_prefix = fmt::format("BODY[{}]", part.section);
  } else {
    items = fmt::format("BODY.PEEK[HEADER.FIELDS (CONTENT-TYPE CONTENT-TRANSFER-ENCODING)] BODY.PEEK[TEXT]<0.{}>", cap);
    header_prefix = "BODY[HEADER";
    content_prefix = "BODY[TEXT]";
  }
  auto records = TOVIX_TRY(imap_uid_fetch(s, {uid}, items));
  if (records.empty()) return mail_fault(std::string(kind::not_found), std::string(gone));
  const FetchRecord& r = records.front();
  std::string header = section_value(r, header_prefix);
  while (!header.empty() && (header.back() == '\r' || header.back() == '\n')) header.pop_back();
  std::string content = section_value(r, content_prefix);
  std::string mime = header.empty() ? "\r\n" + content : header + "\r\n\r\n" + content;
  return parse_mime_message(mime, "text/plain");
}

MailResult<FetchedBody> fetch_message_body(const MailAccount& account, const MailAuth& auth,
                                           const MessageLocator& locator, bool rich) {
  auto s = open_account_imap(account, auth);
  if (!s) return std::unexpected(to_mail_error(s.error()));
  auto body = fetch_in_session(*s, locator, rich);
  imap_logout(*s);
  return body;
}

}  // namespace tovix::maillib
