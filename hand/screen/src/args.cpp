#include "screen/args.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

#include "core/utf8.hpp"

namespace tovix::screen {

namespace bj = boost::json;

std::string arg_text(const bj::object& args, std::string_view key) {
  auto* v = args.if_contains(key);
  if (!v) return {};
  if (v->is_string()) return std::string(utf8::trim(std::string_view(v->get_string())));
  if (v->is_int64()) return std::to_string(v->get_int64());
  if (v->is_uint64()) return std::to_string(v->get_uint64());
  if (v->is_double()) {
    double d = v->get_double();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(std::int64_t(d));
    return fmt::format("{}", d);
  }
  return {};
}

std::optional<std::int64_t> arg_int(const bj::object& args, std::string_view key) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  auto* v = args.if_contains(key);
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64()) return v->get_uint64() > std::uint64_t(kMax) ? kMax : std::int64_t(v->get_uint64());
  if (v->is_double()) {
    double d = v->get_double();
    if (std::isnan(d)) return 0;
    d = std::trunc(d);
    if (d >= 9223372036854775807.0) return kMax;
    if (d <= -9223372036854775808.0) return kMin;
    return std::int64_t(d);
  }
  if (!v->is_string()) return std::nullopt;
  std::string_view s = utf8::trim(std::string_view(v->get_string()));
  while (!s.empty() && (s.front() == '#' || s.front() == '[')) s.remove_prefix(1);
  while (!s.empty() && s.back() == ']') s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (n > (std::uint64_t(kMax) + 1 - std::uint64_t(c - '0')) / 10) return std::nullopt;
    n = n * 10 + std::uint64_t(c - '0');
  }
  if (negative) return n == std::uint64_t(kMax) + 1 ? kMin : -std::int64_t(n);
  if (n > std::uint64_t(kMax)) return std::nullopt;
  return std::int64_t(n);
}

std::optional<std::string> json_string(const bj::value& value) {
  if (!value.is_string()) return std::nullopt;
  return std::string(value.get_string());
}

ActionOutcome done_outcome() { return {0, "做到了", std::nullopt}; }
ActionOutcome unconfirmed_outcome() { return {1, std::string(kUnconfirmedText), std::nullopt}; }
ActionOutcome typed_foreground_unconfirmed(std::string text) {
  return {1, std::move(text), std::string("做到了（切到前台打的）")};
}
ActionOutcome unconfirmed_outcome_with(std::string text) {
  auto copy = text;
  return {1, std::move(text), std::move(copy)};
}
ActionOutcome failed_outcome(std::string text) { return {2, std::move(text), std::nullopt}; }
ActionOutcome typed_foreground_done() { return {0, "做到了（切到前台打的）", std::nullopt}; }

std::string outcome_text(const ActionOutcome& outcome) {
  static constexpr std::array<std::string_view, 3> kWords{"做到了", "没看到变化", "没做成"};
  std::string_view word = kWords[outcome.tier < 3 ? outcome.tier : 2];
  std::string out = "【" + std::string(word) + "】";
  if (outcome.text != word) out += outcome.text;
  return out;
}

}  // namespace tovix::screen
