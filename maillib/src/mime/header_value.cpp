// Header values as they are stored: address headers re-rendered, dates made
// canonical, other values with their encoded words decoded.
#include <algorithm>
#include <array>
#include <cstdio>

#include "core/ascii.hpp"
#include "maillib/mime.hpp"
#include "mime/internal.hpp"
#include "mime/text_util.hpp"

namespace tovix::maillib {

namespace {
using mime_detail::unicode_lowered;

std::vector<std::string> split_unicode_space(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t p = i;
    char32_t c = mime_detail::next_code_point(text, p);
    if (mime_detail::is_unicode_space(c)) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.substr(i, p - i));
    }
    i = p;
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

std::optional<std::int64_t> parse_signed_integer(std::string_view text) {
  text = mime_detail::trim_unicode_space(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + std::uint64_t(c - '0');
    if (v > std::uint64_t(INT64_MAX) + (negative ? 1 : 0)) return std::nullopt;
  }
  if (negative) return v == std::uint64_t(INT64_MAX) + 1 ? INT64_MIN : -std::int64_t(v);
  return std::int64_t(v);
}

std::string drop_last_char(std::string_view text) {
  if (text.empty()) return {};
  std::size_t p = text.size();
  mime_detail::prev_code_point(text, p);
  return std::string(text.substr(0, p));
}

constexpr std::array<std::string_view, 7> kDayNames = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr std::array<std::string_view, 24> kMonthNames = {
    "jan", "feb",  "mar",  "apr",    "may",       "jun",      "jul",      "aug",
    "sep", "oct",  "nov",  "dec",    "january",   "february", "march",    "april",
    "may", "june", "july", "august", "september", "october",  "november", "december"};
struct Zone {
  std::string_view name;
  int hhmm;
};
constexpr Zone kZones[] = {{"UT", 0},     {"UTC", 0},    {"GMT", 0},    {"Z", 0},      {"AST", -400},
                           {"ADT", -300}, {"EST", -500}, {"EDT", -400}, {"CST", -600}, {"CDT", -500},
                           {"MST", -700}, {"MDT", -600}, {"PST", -800}, {"PDT", -700}};

std::optional<int> month_number(std::string_view lowered) {
  for (std::size_t i = 0; i < kMonthNames.size(); ++i) {
    if (kMonthNames[i] == lowered) return int(i < 12 ? i + 1 : i - 11);
  }
  return std::nullopt;
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(std::int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// 0 = Monday.
int weekday(std::int64_t y, int m, int d) {
  // Days since 0001-01-01 (a Monday) in the proleptic Gregorian calendar.
  std::int64_t yy = y - 1;
  std::int64_t days = yy * 365 + yy / 4 - yy / 100 + yy / 400;
  for (int k = 1; k < m; ++k) days += days_in_month(y, k);
  days += d - 1;
  return int(days % 7);
}

std::string render_address_list(std::string_view value) {
  std::vector<std::string> entries;
  std::vector<std::string> pieces = split_top_level_commas(value);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    std::string piece = pieces[k];
    auto colon = find_top_level(piece, ':');
    auto lt = find_top_level(piece, '<');
    if (colon && !(lt && *lt <= *colon)) {
      // A group's members are separated by the same commas as the list's
      // entries: the group takes the pieces up to the one that closes it.
      // (Every piece starts outside quotes and comments, so each is searched
      // on its own.)
      bool closed = find_top_level(std::string_view(piece).substr(*colon + 1), ';').has_value();
      while (!closed && k + 1 < pieces.size()) {
        closed = find_top_level(pieces[++k], ';').has_value();
        piece += ',';
        piece += pieces[k];
      }
      std::string name = decode_phrase(std::string_view(piece).substr(0, *colon));
      std::string_view members = std::string_view(piece).substr(*colon + 1);
      while (!members.empty() && (members.back() == ' ' || members.back() == '\t')) members.remove_suffix(1);
      while (!members.empty() && members.back() == ';') members.remove_suffix(1);
      std::vector<std::string> rendered;
      for (const std::string& m : split_top_level_commas(members)) {
        if (auto mb = format_mailbox(m)) rendered.push_back(std::move(*mb));
      }
      std::string group = mime_detail::quote_display_name(name) + ":";
      if (rendered.empty()) {
        group += ";";
      } else {
        group += " ";
        for (std::size_t i = 0; i < rendered.size(); ++i) group += (i ? ", " : "") + rendered[i];
        group += ";";
      }
      entries.push_back(std::move(group));
      continue;
    }
    if (auto mb = format_mailbox(piece)) entries.push_back(std::move(*mb));
  }
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? ", " : "") + entries[i];
  return out;
}

}  // namespace

std::optional<std::string> normalise_date(std::string_view text) {
  std::vector<std::string> t = split_unicode_space(text);
  if (t.empty()) return std::nullopt;
  {
    std::string lowered = unicode_lowered(t[0]);
    bool day_name = std::find(kDayNames.begin(), kDayNames.end(), lowered) != kDayNames.end();
    if (t[0].ends_with(',') || day_name) {
      t.erase(t.begin());
    } else if (auto comma = t[0].rfind(','); comma != std::string::npos) {
      t[0] = t[0].substr(comma + 1);
    }
  }
  if (t.size() == 3) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t dash = t[0].find('-');; dash = t[0].find('-', start)) {
      parts.push_back(t[0].substr(start, dash == std::string::npos ? std::string::npos : dash - start));
      if (dash == std::string::npos) break;
      start = dash + 1;
    }
    if (parts.size() == 3) {
      t.erase(t.begin());
      t.insert(t.begin(), parts.begin(), parts.end());
    }
  }
  if (t.size() == 4) {
    std::string s = t[3];
    std::size_t sign = s.find('+');
    if (sign == std::string::npos) sign = s.find('-');
    if (sign != std::string::npos && sign > 0) {
      t[3] = s.substr(0, sign);
      t.push_back(s.substr(sign));
    } else {
      t.emplace_back();
    }
  }
  if (t.size() < 5) return std::nullopt;
  std::string day = t[0], month = t[1], year = t[2], time = t[3], zone = t[4];
  if (day.empty() || month.empty() || year.empty()) return std::nullopt;
  auto mm = month_number(unicode_lowered(month));
  if (!mm) {
    std::string swapped_day = month;
    mm = month_number(unicode_lowered(day));
    if (!mm) return std::nullopt;
    day = swapped_day;
  }
  if (day.ends_with(',')) day = drop_last_char(day);
  if (auto colon = year.find(':'); colon != std::string::npos && colon > 0) std::swap(year, time);
  if (year.ends_with(',')) {
    year = drop_last_char(year);
    if (year.empty()) return std::nullopt;
  }
  if (year.empty()) return std::nullopt;
  if (!(year[0] >= '0' && year[0] <= '9')) std::swap(year, zone);
  if (time.ends_with(',')) time = drop_last_char(time);
  std::vector<std::string> hms;
  auto split_on = [](const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t p = s.find(sep);; p = s.find(sep, start)) {
      out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
      if (p == std::string::npos) break;
      start = p + 1;
    }
    return out;
  };
  hms = split_on(time, ':');
  if (hms.size() == 1 && time.find('.') != std::string::npos) hms = split_on(time, '.');
  if (hms.size() == 2) hms.push_back("0");
  if (hms.size() != 3) return std::nullopt;
  auto y = parse_signed_integer(year);
  auto d = parse_signed_integer(day);
  auto hh = parse_signed_integer(hms[0]);
  auto mi = parse_signed_integer(hms[1]);
  auto ss = parse_signed_integer(hms[2]);
  if (!y || !d || !hh || !mi || !ss) return std::nullopt;
  std::int64_t yv = *y;
  if (yv < 100) yv += yv <= 68 ? 2000 : 1900;
  std::optional<std::int64_t> offset;  // seconds east of UTC; none when unknown
  {
    std::string upper = ascii::uppered(zone);
    std::optional<std::int64_t> value;
    for (const auto& z : kZones) {
      if (z.name == upper) value = z.hhmm;
    }
    if (!value) value = parse_signed_integer(zone);
    if (value && *value != 0) {
      std::uint64_t a = *value < 0 ? std::uint64_t(0) - std::uint64_t(*value) : std::uint64_t(*value);
      // Offsets this large fail validation below; keep the arithmetic in range.
      if (a > 100'000'000) a = 100'000'000;
      offset = (*value < 0 ? -1 : 1) * std::int64_t((a / 100) * 3600 + (a % 100) * 60);
    } else if (value && !zone.starts_with('-')) {
      offset = 0;
    }
  }
  if (yv < 1 || yv > 9999) return std::nullopt;
  if (*d < 1 || *d > days_in_month(yv, *mm)) return std::nullopt;
  if (*hh < 0 || *hh > 23 || *mi < 0 || *mi > 59 || *ss < 0 || *ss > 59) return std::nullopt;
  if (offset && (*offset <= -86400 || *offset >= 86400)) return std::nullopt;
  static constexpr const char* kOutDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr const char* kOutMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string zone_text = "-0000";
  if (offset) {
    std::int64_t a = *offset < 0 ? -*offset : *offset;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%c%02d%02d", *offset < 0 ? '-' : '+', int(a / 3600), int(a % 3600 / 60));
    zone_text = buf;
  }
  char out[64];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d %s", kOutDays[weekday(yv, *mm, int(*d))], int(*d),
                kOutMonths[*mm - 1], int(yv), int(*hh), int(*mi), int(*ss), zone_text.c_str());
  return std::string(out);
}

std::string header_text(const MimeHeaders& headers, std::string_view name) {
  auto value = find_header(headers, name);
  if (!value) return {};
  std::string lowered = ascii::lowered(name);
  std::string out;
  if (lowered == "from" || lowered == "to" || lowered == "cc" || lowered == "bcc" || lowered == "sender" ||
      lowered == "reply-to") {
    out = render_address_list(*value);
  } else if (lowered == "date") {
    out = normalise_date(*value).value_or(std::string(*value));
  } else if (lowered == "message-id") {
    out = std::string(*value);
  } else {
    out = decode_header_words(*value);
  }
  return std::string(mime_detail::trim_extended_space(out));
}

}  // namespace tovix::maillib
