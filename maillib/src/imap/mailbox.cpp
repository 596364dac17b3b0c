// Mailbox commands: EXAMINE, STATUS, UID SEARCH, UID FETCH.
#include <algorithm>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "imap/text.hpp"
#include "maillib/imap_mailbox.hpp"

namespace tovix::maillib {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && ascii::is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii::is_space(s.back())) s.remove_suffix(1);
  return s;
}

// An unreadable number becomes nullopt, which keeps it apart from a real 0.
std::optional<std::int64_t> number(std::string_view text) {
  long long v = 0;
  if (!detail::parse_i64(text, v)) return std::nullopt;
  return v;
}

}  // namespace

// Returns the value from the first untagged OK line that carries the code: "[UIDVALIDITY 3857] ok"
// gives "3857". The space at the end of the prefix keeps a name from matching a longer one that
// starts with it.
std::optional<std::string> response_code(const std::vector<UntaggedResponse>& untagged, std::string_view name) {
  const std::string prefix = fmt::format("[{} ", name);
  for (const auto& u : untagged) {
    if (u.name != "OK" || u.lines.empty()) continue;
    std::string line = detail::utf8_lossy(u.lines.front().line);
    if (!line.starts_with(prefix)) continue;
    std::string_view rest = std::string_view(line).substr(prefix.size());
    // Without a closing bracket, find gives npos and the rest of the line is taken.
    rest = rest.substr(0, rest.find(']'));
    return std::string(trim(rest));
  }
  return std::nullopt;
}

// EXAMINE opens the folder read-only, unlike the SELECT used for marking and moving. A missing
// UIDVALIDITY gives an empty string, not a failure.
WireResult<std::string> imap_examine(ImapSession& s, std::string_view folder) {
  auto r = TOVIX_TRY(imap_command(s, "EXAMINE " + imap_quote(folder)));
  if (r.status != "OK") return mail_fault("ValueError", fmt::format("打不开「{}」", folder));
  return response_code(r.untagged, "UIDVALIDITY").value_or("");
}

// Returns UIDVALIDITY and the next UID. STATUS is asked first; if its answer is refused or
// incomplete, EXAMINE follows, which leaves this folder selected in the session.
WireResult<std::pair<std::string, std::int64_t>> imap_folder_status(ImapSession& s, std::string_view folder) {
  const std::string quoted = imap_quote(folder);
  auto st = TOVIX_TRY(imap_command(s, fmt::format("STATUS {} (UIDVALIDITY UIDNEXT)", quoted)));

  std::optional<std::string> validity;
  std::optional<std::int64_t> next;
  const UntaggedResponse* last = nullptr;
  for (const auto& u : st.untagged)
    if (u.name == "STATUS") last = &u;
  if (last) {
    auto items = TOVIX_TRY(parse_items(last->lines));
    const ImapItem* list = nullptr;
    // The folder name comes before the values, so the last list is searched for instead of relying
    // on a fixed position.
    for (const auto& i : items)
      if (i.is_list()) list = &i;
    if (list) {
      bool seen_validity = false, seen_next = false;
      // Names and values alternate. The bound drops a trailing name without a value, and the first
      // occurrence of each name wins even if its number is unreadable.
      for (std::size_t k = 0; k + 1 < list->items.size(); k += 2) {
        std::string key = item_text(list->items[k]);
        if (!seen_validity && ascii::iequals(key, "UIDVALIDITY")) {
          seen_validity = true;
          validity = item_text(list->items[k + 1]);
        } else if (!seen_next && ascii::iequals(key, "UIDNEXT")) {
          seen_next = true;
          next = number(item_text(list->items[k + 1]));
        }
      }
    }
  }
  if (st.status == "OK" && validity && next) return std::pair{*validity, *next};

  auto ex = TOVIX_TRY(imap_command(s, "EXAMINE " + quoted));
  if (ex.status == "OK") {
    if (auto v = response_code(ex.untagged, "UIDVALIDITY")) {
      auto n = response_code(ex.untagged, "UIDNEXT");
      if (auto parsed = n ? number(*n) : std::nullopt) return std::pair{*v, *parsed};
      // Without a usable UIDNEXT, the next UID is worked out from the folder EXAMINE has just
      // opened. The search result is sorted, so UIDs 4 and 9 give 10; an empty folder gives 1.
      auto uids = TOVIX_TRY(imap_uid_search(s, "ALL"));
      return std::pair{*v, uids.empty() ? std::int64_t{1} : uids.back() + 1};
    }
  }
  return mail_fault("RuntimeError", fmt::format("「{}」的状态读不出来：{}", folder, repr_text(st.status_text)));
}

// Ascending order without duplicates is part of the contract: imap_folder_status takes back() as
// the highest UID.
WireResult<std::vector<std::int64_t>> imap_uid_search(ImapSession& s, std::string_view criteria) {
  auto r = TOVIX_TRY(imap_command(s, fmt::format("UID SEARCH {}", criteria)));
  auto uids = search_numbers(r.untagged);
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  return uids;
}

WireResult<std::vector<FetchRecord>> imap_uid_fetch(ImapSession& s, const std::vector<std::int64_t>& uids,
                                                    std::string_view items) {
  // An empty UID set is not valid IMAP, so nothing is sent.
  if (uids.empty()) return std::vector<FetchRecord>{};
  std::string set;
  for (auto u : uids) {
    if (!set.empty()) set.push_back(',');
    set += std::to_string(u);
  }
  // UID is requested along with the caller's items because parse_fetch_responses drops records
  // without one.
  auto r = TOVIX_TRY(imap_command(s, fmt::format("UID FETCH {} (UID FLAGS {})", set, items)));
  return parse_fetch_responses(r.untagged);
}

WireResult<bool> folder_has_news(ImapSession& s, std::string_view folder, std::string_view stored_uidvalidity,
                                 std::int64_t stored_last_uid) {
  auto st = TOVIX_TRY(imap_folder_status(s, folder));
  // UIDNEXT is one above the highest UID given out so far. With 41 stored, UIDNEXT 42 means no
  // news and 43 means news, even if that message has since been deleted.
  return st.first != stored_uidvalidity || stored_last_uid < st.second - 1;
}

}  // namespace tovix::maillib
