// The lenient display form of address headers: never rejects input, keeps
// what it cannot read as plain text.
#include "core/ascii.hpp"
#include "maillib/mime.hpp"
#include "mime/internal.hpp"
#include "mime/text_util.hpp"

namespace tovix::maillib {

namespace {
bool has_special(std::string_view text) { return text.find_first_of("()<>@,:;.\"[]") != std::string_view::npos; }
}  // namespace

std::string mime_detail::quote_display_name(std::string_view name) {
  if (!has_special(name)) return std::string(name);
  std::string out = "\"";
  for (char c : name) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::vector<std::string> split_top_level_commas(std::string_view text) {
  std::vector<std::string> pieces(1);
  int depth = 0;
  bool quoted = false, angle = false, escaped = false;
  for (char c : text) {
    if (escaped) {
      pieces.back().push_back(c);
      escaped = false;
      continue;
    }
    if (c == '"' && depth == 0) {
      quoted = !quoted;
    } else if (c == '(' && !quoted) {
      ++depth;
    } else if (c == ')' && !quoted) {
      if (depth > 0) --depth;
    } else if (c == '<' && depth == 0 && !quoted) {
      angle = true;
    } else if (c == '>' && depth == 0 && !quoted) {
      angle = false;
    } else if (c == '\\' && (depth > 0 || quoted)) {
      escaped = true;
    } else if (c == ',' && depth == 0 && !quoted && !angle) {
      pieces.emplace_back();
      continue;
    }
    pieces.back().push_back(c);
  }
  return pieces;
}

std::optional<std::size_t> find_top_level(std::string_view text, char wanted) {
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == wanted && depth == 0 && !quoted) return i;
    if (c == '"' && depth == 0) {
      quoted = !quoted;
    } else if (c == '(' && !quoted) {
      ++depth;
    } else if (c == ')' && !quoted && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

std::string strip_address_comments(std::string_view text) {
  std::string out;
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (depth > 0) {
      if (c == '\\') {
        ++i;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      }
      continue;
    }
    if (c == '\\') {
      out.push_back(c);
      if (i + 1 < text.size()) out.push_back(text[++i]);
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '(' && !quoted) {
      depth = 1;
      continue;
    }
    out.push_back(c);
  }
  return std::string(ascii::trim_blanks(out));
}

std::string decode_phrase(std::string_view text) {
  std::string out;
  bool have_word = false, separated = false;
  auto add_word = [&](std::string_view word) {
    if (have_word && separated) out.push_back(' ');
    out.append(word);
    have_word = true;
    separated = false;
  };
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == ' ' || c == '\t') {
      separated = true;
      ++i;
    } else if (c == '(') {
      int depth = 0;
      for (; i < n; ++i) {
        if (text[i] == '\\') {
          ++i;
        } else if (text[i] == '(') {
          ++depth;
        } else if (text[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
      separated = true;
    } else if (c == '"') {
      std::string content;
      for (++i; i < n; ++i) {
        if (text[i] == '\\') {
          if (i + 1 < n) content.push_back(text[++i]);
        } else if (text[i] == '"') {
          ++i;
          break;
        } else {
          content.push_back(text[i]);
        }
      }
      add_word(decode_header_words(content));
    } else {
      std::size_t end = i;
      while (end < n && text[end] != ' ' && text[end] != '\t' && text[end] != '(' && text[end] != '"') ++end;
      std::string_view run = text.substr(i, end - i);
      i = end;
      if (run.size() >= 2 && run.starts_with("=?")) {
        auto decoded = decode_encoded_word(run);
        if (decoded && decoded.word->rest.empty()) {
          add_word(decoded.word->text);
          continue;
        }
      }
      add_word(run);
    }
  }
  return out;
}

std::optional<std::string> format_mailbox(std::string_view text) {
  std::string_view trimmed = ascii::trim_blanks(text);
  if (trimmed.empty()) return std::nullopt;
  auto lt = find_top_level(trimmed, '<');
  if (!lt) return strip_address_comments(trimmed);
  std::string_view inside = trimmed.substr(*lt + 1);
  if (auto gt = inside.find('>'); gt != std::string_view::npos) inside = inside.substr(0, gt);
  std::string address;
  for (char c : strip_address_comments(inside)) {
    if (c != ' ' && c != '\t') address.push_back(c);
  }
  std::string name = decode_phrase(trimmed.substr(0, *lt));
  if (name.empty()) return address;
  return mime_detail::quote_display_name(name) + " <" + address + ">";
}

}  // namespace tovix::maillib
