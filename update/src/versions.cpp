/*
 * Parses version and build strings and puts them in order. parse_semver cuts off build metadata,
 * then the pre-release, and reads three numbers from what is left; compare_semver orders two such
 * results, and semver_greater joins both steps. Build numbers take a separate path as plain 64-bit
 * digits, where the caller supplies the answer for text that does not parse.
 */
#include "update/versions.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace tovix::update {
namespace {

// Plain ASCII ranges, so neither the locale nor a negative char value matters, as it could with
// std::isdigit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// Digits only, within 64 bits.
std::optional<std::uint64_t> parse_digits(std::string_view text) {
  if (text.empty() || !std::ranges::all_of(text, is_digit)) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Twenty nines pass the digit check but overflow 64 bits, which from_chars reports through ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A number of the version core or a numeric identifier: no leading zero.
std::optional<std::uint64_t> parse_version_number(std::string_view text) {
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  return parse_digits(text);
}

// Splits at "."; each part non-empty and made of identifier characters.
std::optional<std::vector<std::string_view>> identifiers(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    auto dot = text.find('.');
    auto ident = text.substr(0, dot);
    // A trailing dot, as in "rc.", leaves an empty last part and is refused here.
    if (ident.empty() || !std::ranges::all_of(ident, is_ident_char)) return std::nullopt;
    out.push_back(ident);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  // The plus is cut first because metadata may contain a dash: in "1.0.0+a-b" the dash starts no
  // pre-release. The metadata is checked but not stored, so it has no part in ordering.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!identifiers(text.substr(plus + 1))) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = parse_version_number(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  if (!pre.empty()) {
    auto ids = identifiers(pre);
    if (!ids) return std::nullopt;
    for (auto id : *ids) {
      if (std::ranges::all_of(id, is_digit)) {
        auto n = parse_version_number(id);
        if (!n) return std::nullopt;
        v.pre.emplace_back(*n);
      } else {
        v.pre.emplace_back(std::string(id));
      }
    }
  }
  return v;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // With equal numbers, a pre-release sorts below its release: 1.0.10-rc.1 comes before 1.0.10.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // A number sorts below a word: the variant's index order says the same.
  return std::lexicographical_compare_three_way(a.pre.begin(), a.pre.end(), b.pre.begin(), b.pre.end());
}

std::optional<bool> semver_greater(std::string_view candidate, std::string_view running) {
  auto a = parse_semver(candidate);
  auto b = parse_semver(running);
  if (!a || !b) return std::nullopt;
  return compare_semver(*a, *b) > 0;
}

std::optional<std::uint64_t> parse_build_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return parse_digits(text);
}

// Tells whether a is smaller than b; the fallback is returned when either fails to parse, as
// "nightly" does.
bool compare_build_numbers(std::string_view a, std::string_view b, bool fallback) {
  auto x = parse_build_number(a);
  auto y = parse_build_number(b);
  if (!x || !y) return fallback;
  return *x < *y;
}

// Refuses names that would clash with the "current" link or the .tmp and .old folders, though
// "1.0.10-rc.tmp" is a valid version. Without slashes or a leading dot, a name cannot lead to
// another folder.
bool usable_as_folder(std::string_view v) {
  if (v.empty() || v.size() > 64 || v.front() == '.' || v == "current") return false;
  if (v.ends_with(".tmp") || v.ends_with(".old")) return false;
  return std::ranges::all_of(v, [](char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '+';
  });
}

}  // namespace tovix::update
