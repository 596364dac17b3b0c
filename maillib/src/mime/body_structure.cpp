// The IMAP BODYSTRUCTURE walker: the leaf parts with their section paths.
#include "core/ascii.hpp"
#include "maillib/mime.hpp"
#include "mime/text_util.hpp"

namespace tovix::maillib {

namespace {
using Kind = BodyStructureItem::Kind;

// Strings are repaired to valid UTF-8 and atoms taken as they are; any other kind, such as a list,
// reads as empty.
std::string item_text(const BodyStructureItem& item) {
  if (item.kind == Kind::atom) return item.text;
  if (item.kind == Kind::string) return mime_detail::utf8_lossy(item.text);
  return {};
}

std::int64_t parse_atom_number(const BodyStructureItem& item) {
  std::string text = item_text(item);
  std::string_view t = text;
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  // An empty text, a lone sign or any non-digit gives 0, so a caller cannot tell these from a real
  // 0.
  if (t.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + std::uint64_t(c - '0');
    if (v > std::uint64_t(INT64_MAX) + (negative ? 1 : 0)) return 0;
  }
  // INT64_MIN is handled apart because its magnitude does not fit in a positive int64.
  if (negative) return v == std::uint64_t(INT64_MAX) + 1 ? INT64_MIN : -std::int64_t(v);
  return std::int64_t(v);
}

// Hands out a shared empty vector for anything but a list, so the reference stays valid and
// callers need no check.
const std::vector<BodyStructureItem>& elements_of(const BodyStructureItem& item) {
  static const std::vector<BodyStructureItem> kNone;
  return item.kind == Kind::list ? item.items : kNone;
}

void walk(const BodyStructureItem& item, std::string_view section, std::vector<BodyStructurePart>& out,
          std::size_t depth) {
  const auto& e = elements_of(item);
  // A multipart begins with its children as lists, a leaf with its type as text. The second child
  // of section "2" gets "2.2", and a first child at the top gets "1".
  if (!e.empty() && e[0].kind == Kind::list) {
    // Parts nested deeper than the limit are left out without an error.
    if (depth >= kBodyStructureMaxDepth) return;
    for (std::size_t i = 0; i < e.size() && e[i].kind == Kind::list; ++i) {
      std::string child = section.empty() ? std::to_string(i + 1) : std::string(section) + "." + std::to_string(i + 1);
      walk(e[i], child, out, depth + 1);
    }
    return;
  }
  // Elements counted from 1 as in RFC 3501.
  auto at = [&](std::size_t n) -> const BodyStructureItem* { return n <= e.size() ? &e[n - 1] : nullptr; };
  BodyStructurePart part;
  part.section = std::string(section);
  std::string type = at(1) ? item_text(*at(1)) : std::string();
  std::string subtype = at(2) ? item_text(*at(2)) : std::string();
  part.media_type = mime_detail::unicode_lowered(type + "/" + subtype);
  // The disposition's place depends on the type. Counted from 1 it is 9 in a basic part; a text
  // part has a line count before it, which makes 10, and message/rfc822 has envelope, body and
  // line count, which makes 12.
  std::size_t disposition_at = part.media_type.starts_with("text/") ? 10 : part.media_type == "message/rfc822" ? 12 : 9;
  const BodyStructureItem* disposition_params = nullptr;
  if (const auto* d = at(disposition_at); d && d->kind == Kind::list && !d->items.empty()) {
    part.attachment = ascii::iequals(item_text(d->items[0]), "attachment");
    if (d->items.size() > 1) disposition_params = &d->items[1];
  }
  // The disposition's FILENAME wins over the NAME parameter of the content type.
  auto name = body_structure_param(disposition_params, "FILENAME");
  if (!name) name = body_structure_param(at(3), "NAME");
  if (name) part.file_name = decode_header_words(*name);
  if (at(4)) part.content_id = item_text(*at(4));
  if (e.size() >= 7) part.size = parse_atom_number(e[6]);
  out.push_back(std::move(part));
}

}  // namespace

void walk_body_structure(const BodyStructureItem& item, std::string_view section, std::vector<BodyStructurePart>& out) {
  walk(item, section, out, 0);
}

// Reads the list as alternating keys and values and returns the value of the first matching key; a
// key without a value gives nullopt.
std::optional<std::string> body_structure_param(const BodyStructureItem* params, std::string_view key) {
  if (!params || params->kind != Kind::list) return std::nullopt;
  const auto& e = params->items;
  for (std::size_t i = 0; i < e.size(); i += 2) {
    if (!ascii::iequals(item_text(e[i]), key)) continue;
    if (i + 1 >= e.size()) return std::nullopt;
    return item_text(e[i + 1]);
  }
  return std::nullopt;
}

// Only a plain or HTML text part that is not marked as an attachment and has no file name counts
// as body text; everything else is an attachment.
bool counts_as_attachment(const BodyStructurePart& part) {
  bool body_text = part.media_type == "text/plain" || part.media_type == "text/html";
  return !(body_text && !part.attachment && part.file_name.empty());
}

}  // namespace tovix::maillib
