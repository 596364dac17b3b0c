#include "link/text.hpp"

#include "core/utf8.hpp"

namespace tovix::link {

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = utf8::next_scalar(text, i);
    if (utf8::is_white_space(cp)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out += ' ';
    pending_blank = false;
    utf8::append(out, cp);  // ill-formed bytes come out as U+FFFD
  }
  return out;
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  std::size_t count = 0;
  std::size_t cut = 0;  // byte offset after n-1 characters
  for (std::size_t i = 0; i < text.size();) {
    if (n > 0 && count == n - 1) cut = i;
    utf8::next_scalar(text, i);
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
