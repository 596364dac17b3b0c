// Inline images: cid: references in an HTML body written as data: URIs.
#include <map>
#include <set>

#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "core/utf8.hpp"
#include "read/fetch.hpp"

namespace tovix::maillib {

namespace {

// Offsets and id point into the scanned HTML, which must outlive them.
struct CidReference {
  std::size_t begin;  // of "cid:"
  std::size_t end;    // past the id
  std::string_view id;
};

bool ends_reference(char32_t c) {
  return utf8::is_white_space(c) || c == '"' || c == '\'' || c == '<' || c == '>' || c == ')';
}

// The matches of (?i)cid:([^\s"'<>\)]+), left to right.
std::vector<CidReference> cid_references(std::string_view html) {
  // In src="cid:a1" the id a1 stops at the closing quote. A bare cid: with nothing after it is no
  // reference, and the scan moves on one byte.
  std::vector<CidReference> out;
  std::size_t i = 0;
  while (i + 4 <= html.size()) {
    if (!ascii::istarts_with(html.substr(i), "cid:")) {
      ++i;
      continue;
    }
    std::size_t j = i + 4;
    while (j < html.size()) {
      std::size_t next = j;
      if (ends_reference(utf8::next_scalar(html, next))) break;
      j = next;
    }
    if (j == i + 4) {
      ++i;
      continue;
    }
    out.push_back({i, j, html.substr(i + 4, j - i - 4)});
    i = j;
  }
  return out;
}

bool accepted_image(std::string_view type) {
  return type == "image/png" || type == "image/gif" || type == "image/jpeg" || type == "image/webp";
}

// The header form <a1> and the reference form a1 have to compare equal.
std::string_view bare_content_id(std::string_view id) {
  while (!id.empty() && (id.front() == '<' || id.front() == '>')) id.remove_prefix(1);
  while (!id.empty() && (id.back() == '<' || id.back() == '>')) id.remove_suffix(1);
  return id;
}

}  // namespace

// Works in two passes: first the wanted images are fetched, then the HTML is copied with the
// references replaced. A reference without an image keeps its original text.
std::string inline_cid_images(ImapSession& s, std::int64_t uid, std::string_view html,
                              std::span<const BodyStructurePart> non_body) {
  auto refs = cid_references(html);
  std::map<std::string, std::string, std::less<>> images;
  if (!refs.empty()) {
    std::set<std::string_view> wanted;
    for (const auto& r : refs) wanted.insert(r.id);
    std::int64_t budget = image_fetch_budget;
    for (const auto& part : non_body) {
      std::string_view id = bare_content_id(part.content_id);
      if (!wanted.contains(id) || !accepted_image(part.media_type)) continue;
      // A part over the remaining budget is skipped, not the end of the search. With 400000,
      // 200000 and 100000 bytes listed, the first leaves 124288, the second is passed over and the
      // third is still fetched.
      if (part.size < 1 || part.size > budget) continue;
      auto fetched = fetch_body_part(s, uid, part, part.size);
      // A failed fetch ends the downloads, but images already held are still substituted.
      if (!fetched) break;
      std::string bytes = transfer_decoded_body(*fetched);
      if (bytes.size() <= static_cast<std::size_t>(part.size))
        images[std::string(id)] = "data:" + part.media_type + ";base64," + base64::encode(bytes);
      // The listed size is charged even when the decoded bytes exceeded it and were dropped.
      budget -= part.size;
    }
  }
  std::string out;
  out.reserve(html.size());
  std::size_t copied = 0, room = image_substitution_budget;
  for (const auto& r : refs) {
    out += html.substr(copied, r.begin - copied);
    auto it = images.find(r.id);
    // Room is charged per reference, so one image used twice counts twice. The size is that of the
    // whole URI: a 300-byte PNG takes 22 characters of prefix and 400 of base64.
    if (it != images.end() && it->second.size() <= room) {
      out += it->second;
      room -= it->second.size();
    } else {
      out += html.substr(r.begin, r.end - r.begin);
    }
    copied = r.end;
  }
  out += html.substr(copied);
  return out;
}

}  // namespace tovix::maillib
