#include "link/text.hpp"

#include "utf8.hpp"

namespace tovix::link {

using detail::append_utf8;
using detail::is_unicode_space;
using detail::next_code_point;

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    char32_t cp = next_code_point(text, i);
    if (is_unicode_space(cp)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out += ' ';
    pending_blank = false;
    if (cp == detail::kReplacement && i - at == 1) {
      append_utf8(out, cp);
    } else {
      out.append(text.substr(at, i - at));
    }
  }
  return out;
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  std::size_t count = 0;
  std::size_t cut = 0;  // byte offset after n-1 characters
  for (std::size_t i = 0; i < text.size();) {
    if (n > 0 && count == n - 1) cut = i;
    next_code_point(text, i);
    ++count;
    if (count > n) {
      std::string out(text.substr(0, n == 0 ? 0 : cut));
      if (n > 0) out += "…";
      return out;
    }
  }
  return std::string(text);
}

std::string string_arg(const boost::json::object& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || !it->value().is_string()) return {};
  const auto& s = it->value().get_string();
  return truncate_chars(collapse_whitespace(std::string_view(s.data(), s.size())), 80);
}

}  // namespace tovix::link
