// Content-Type parameters: quoted strings, RFC 2047 words in plain values and
// the RFC 2231 section, charset and percent-encoding forms.
#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "core/ascii.hpp"
#include "maillib/mime.hpp"
#include "mime/text_util.hpp"

namespace tovix::maillib {

namespace {

struct Section {
  std::uint32_t number;
  bool encoded;
  std::string value;
};
struct SectionedParam {
  std::string name;
  std::vector<Section> sections;
};

// The pieces of a header value between the ";" outside double quotes.
std::vector<std::string_view> split_params(std::string_view value) {
  std::vector<std::string_view> pieces;
  bool quoted = false, escaped = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (escaped) {
      escaped = false;
    } else if (quoted && c == '\\') {
      escaped = true;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      pieces.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(value.substr(start));
  return pieces;
}

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint32_t section_number(std::string_view digits) {
  std::uint64_t v = 0;
  for (char c : digits) {
    v = v * 10 + std::uint64_t(c - '0');
    if (v > 0xFFFFFFFFu) return 0;
  }
  return std::uint32_t(v);
}

// The sectioned parameters in order of first appearance, found by their
// lower-cased names.
struct SectionTable {
  std::vector<SectionedParam> params;
  std::unordered_map<std::string, std::size_t> by_name;

  void add(std::string_view name, Section section) {
    auto [it, fresh] = by_name.try_emplace(ascii::lowered(name), params.size());
    if (fresh) params.push_back({std::string(name), {}});
    params[it->second].sections.push_back(std::move(section));
  }
};

}  // namespace

std::string unquote_param_value(std::string_view text) {
  std::string_view t = mime_detail::trim_unicode_space(text);
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return std::string(t);
  std::string_view inner = t.substr(1, t.size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\') {
      if (i + 1 < inner.size()) out.push_back(inner[++i]);
      continue;
    }
    out.push_back(inner[i]);
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && ascii::is_hex_digit(text[i + 1]) && ascii::is_hex_digit(text[i + 2])) {
      out.push_back(char(ascii::hex_value(text[i + 1]) * 16 + ascii::hex_value(text[i + 2])));
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> content_type_param(const MimeHeaders& headers, std::string_view wanted) {
  auto value = find_header(headers, "content-type");
  if (!value) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> plain;
  SectionTable sectioned;
  auto pieces = split_params(*value);
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    std::string_view piece = pieces[k];
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = mime_detail::trim_unicode_space(piece.substr(0, eq));
    std::string_view val = mime_detail::trim_unicode_space(piece.substr(eq + 1));
    if (key.ends_with('*')) {
      std::string_view head = key.substr(0, key.size() - 1);
      std::size_t inner = head.rfind('*');
      if (inner != std::string_view::npos && all_digits(head.substr(inner + 1))) {
        sectioned.add(head.substr(0, inner), {section_number(head.substr(inner + 1)), true, std::string(val)});
      } else {
        sectioned.add(head, {0, true, std::string(val)});
      }
      continue;
    }
    std::size_t star = key.rfind('*');
    if (star != std::string_view::npos && star + 1 < key.size() && all_digits(key.substr(star + 1))) {
      sectioned.add(key.substr(0, star), {section_number(key.substr(star + 1)), false, unquote_param_value(val)});
      continue;
    }
    plain.emplace_back(std::string(key), decode_header_words(unquote_param_value(val)));
  }
  if (!sectioned.params.empty()) {
    // A sectioned form replaces every plain parameter of the same name.
    std::erase_if(plain, [&](const auto& kv) { return sectioned.by_name.contains(ascii::lowered(kv.first)); });
  }
  for (auto& p : sectioned.params) {
    std::stable_sort(p.sections.begin(), p.sections.end(),
                     [](const Section& a, const Section& b) { return a.number < b.number; });
    std::string bytes, charset;
    for (std::size_t i = 0; i < p.sections.size(); ++i) {
      const Section& s = p.sections[i];
      if (!s.encoded) {
        bytes += s.value;
        continue;
      }
      std::string v = unquote_param_value(s.value);
      if (i == 0) {
        std::size_t a1 = v.find('\'');
        std::size_t a2 = a1 == std::string::npos ? std::string::npos : v.find('\'', a1 + 1);
        if (a2 != std::string::npos) {
          charset = v.substr(0, a1);
          bytes += percent_decode(std::string_view(v).substr(a2 + 1));
          continue;
        }
      }
      bytes += percent_decode(v);
    }
    std::optional<std::string> text;
    if (!charset.empty()) text = decode_charset(bytes, charset);
    if (!text) text = mime_detail::utf8_lossy(bytes);
    plain.emplace_back(p.name, std::move(*text));
  }
  for (auto& [k, v] : plain) {
    if (ascii::iequals(k, wanted)) return std::move(v);
  }
  return std::nullopt;
}

}  // namespace tovix::maillib
