// The MIME parser: header block, body, multipart split, transfer decoding.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>

#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "maillib/mime.hpp"
#include "mime/internal.hpp"
#include "mime/text_util.hpp"

namespace tovix::maillib {

namespace {

// Cuts a text into lines after every LF, CRLF and lone CR, each line keeping
// its terminator. The next LF and CR are cached so that every byte is looked
// at a bounded number of times, whatever the mix of line ends.
class LineScanner {
 public:
  explicit LineScanner(std::string_view s) : s_(s) {}
  bool done() const { return pos_ >= s_.size(); }
  std::size_t pos() const { return pos_; }
  // The next line; pos() moves past it.
  std::string_view next() {
    const std::size_t n = s_.size();
    if (lf_ < pos_ || lf_ == kUnset) lf_ = find(pos_, '\n');
    if (cr_ < pos_ || cr_ == kUnset) cr_ = find(pos_, '\r');
    std::size_t end;
    if (cr_ < lf_) {
      end = (cr_ + 1 < n && s_[cr_ + 1] == '\n') ? cr_ + 2 : cr_ + 1;
    } else if (lf_ < n) {
      end = lf_ + 1;
    } else {
      end = n;
    }
    std::string_view line = s_.substr(pos_, end - pos_);
    pos_ = end;
    return line;
  }

 private:
  static constexpr std::size_t kUnset = std::string_view::npos - 1;
  std::size_t find(std::size_t from, char c) const {
    const void* hit = std::memchr(s_.data() + from, c, s_.size() - from);
    return hit ? std::size_t(static_cast<const char*>(hit) - s_.data()) : s_.size();
  }
  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t lf_ = kUnset, cr_ = kUnset;
};

// The end of the line starting at `from`, past its LF, CRLF or lone CR.
std::size_t line_end(std::string_view s, std::size_t from) {
  std::size_t cut = s.find_first_of("\r\n", from);
  if (cut == std::string_view::npos) return s.size();
  return (s[cut] == '\r' && cut + 1 < s.size() && s[cut + 1] == '\n') ? cut + 2 : cut + 1;
}

std::string_view strip_line_end(std::string_view line) {
  if (line.ends_with("\r\n")) return line.substr(0, line.size() - 2);
  if (line.ends_with('\n') || line.ends_with('\r')) return line.substr(0, line.size() - 1);
  return line;
}

bool only_blanks(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

struct Budget {
  std::size_t parts = 0;
};

MimePart parse_part(std::string_view bytes, std::string_view default_type, int depth, Budget& budget);

void split_multipart(MimePart& part, int depth, Budget& budget) {
  auto boundary = content_type_param(part.headers, "boundary");
  if (!boundary) return;
  std::string delimiter = "--" + std::string(mime_detail::trim_end_unicode_space(*boundary));
  std::string child_default = media_type_of(part) == "multipart/digest" ? "message/rfc822" : "text/plain";
  std::string_view body = part.body;
  bool open = false;
  std::size_t child_begin = 0, child_end = 0;  // the open child's lines
  auto finish_child = [&] {
    std::string_view text = strip_line_end(body.substr(child_begin, child_end - child_begin));
    part.children.push_back(parse_part(text, child_default, depth + 1, budget));
    MimePart& child = part.children.back();
    if (child.children.empty() && main_media_type(child) == "multipart") child.body.clear();
  };
  // Only lines that start with the delimiter matter: look for it, not at
  // every line. A line starts at 0 and after LF or CR (a CR before LF ends
  // no line, but the delimiter does not start with LF).
  for (std::size_t at = body.find(delimiter); at != std::string_view::npos; at = body.find(delimiter, at)) {
    if (at > 0 && body[at - 1] != '\n' && body[at - 1] != '\r') {
      ++at;
      continue;
    }
    std::size_t end = line_end(body, at);
    std::string_view after = strip_line_end(body.substr(at + delimiter.size(), end - at - delimiter.size()));
    bool closing = after.starts_with("--") && only_blanks(after.substr(2));
    if (closing || only_blanks(after)) {
      if (open) {
        child_end = at;
        finish_child();
      }
      if (closing || budget.parts >= kMimeMaxParts) return;
      open = true;
      child_begin = child_end = end;
    }
    at = end;
  }
  if (open && body.size() > child_begin) {
    child_end = body.size();
    finish_child();
  }
}

MimePart parse_part(std::string_view bytes, std::string_view default_type, int depth, Budget& budget) {
  ++budget.parts;
  MimePart part;
  part.default_media_type = std::string(default_type);
  std::optional<MimeHeader> current;
  std::size_t body_start = bytes.size();
  std::size_t header_bytes = 0;
  auto finish_current = [&] {
    if (!current) return;
    if (part.headers.size() < kMimeMaxHeaders) part.headers.push_back(std::move(*current));
    current.reset();
  };
  LineScanner lines(bytes);
  while (!lines.done()) {
    std::size_t pos = lines.pos();
    std::string_view line = lines.next();
    std::size_t end = lines.pos();
    std::string_view content = strip_line_end(line);
    if (content.empty()) {
      body_start = end;
      break;
    }
    bool header_line = false;
    if (content[0] == ' ' || content[0] == '\t') {
      if (current && header_bytes < kMimeMaxHeaderBytes) {
        header_bytes += line.size();
        mime_detail::append_utf8_lossy(current->value, line);
      }
      continue;
    }
    if (content.starts_with("From ")) {
      if (part.headers.empty() && !current) continue;
      header_line = true;
    } else {
      std::size_t i = 0;
      while (i < content.size() && content[i] != ':' && content[i] >= 0x21 && content[i] <= 0x7E) ++i;
      header_line = i < content.size() && content[i] == ':';
    }
    if (!header_line) {
      body_start = pos;
      break;
    }
    finish_current();
    header_bytes += line.size();
    MimeHeader h;
    if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      h.name = mime_detail::utf8_lossy(line.substr(0, colon));
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      h.value = mime_detail::utf8_lossy(value);
    } else {
      h.name = mime_detail::utf8_lossy(content);
    }
    current = std::move(h);
  }
  finish_current();
  for (auto& h : part.headers) std::erase_if(h.value, [](char c) { return c == '\r' || c == '\n'; });
  part.body = std::string(bytes.substr(std::min(body_start, bytes.size())));
  if (depth <= kMimeMaxDepth - 1 && budget.parts < kMimeMaxParts && main_media_type(part) == "multipart") {
    split_multipart(part, depth, budget);
  }
  return part;
}

std::string decode_quoted_printable(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  const std::size_t n = body.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (body[i] != '=') {
      std::size_t eq = body.find('=', i);
      if (eq == std::string_view::npos) eq = n;
      out.append(body.substr(i, eq - i));
      i = eq - 1;
      continue;
    }
    if (i + 1 == n) break;
    char next = body[i + 1];
    if (next == '\n' || next == '\r') {
      std::size_t lf = body.find('\n', i + 1);
      if (lf == std::string_view::npos) break;
      i = lf;
      continue;
    }
    if (next == '=') {
      out.push_back('=');
      ++i;
      continue;
    }
    if (i + 2 < n && ascii::is_hex_digit(next) && ascii::is_hex_digit(body[i + 2])) {
      out.push_back(char(ascii::hex_value(next) * 16 + ascii::hex_value(body[i + 2])));
      i += 2;
      continue;
    }
    out.push_back('=');
  }
  return out;
}

}  // namespace

MimePart parse_mime_message(std::string_view bytes, std::string_view default_media_type, int depth) {
  Budget budget;
  return parse_part(bytes, default_media_type, depth, budget);
}

std::optional<std::string_view> find_header(const MimeHeaders& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (ascii::iequals(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

std::string media_type_of(const MimePart& part) {
  auto value = find_header(part.headers, "content-type");
  if (!value) return part.default_media_type;
  std::string_view type = value->substr(0, value->find(';'));
  std::string lowered = mime_detail::unicode_lowered(mime_detail::trim_unicode_space(type));
  if (std::count(lowered.begin(), lowered.end(), '/') == 1) return lowered;
  return "text/plain";
}

std::string main_media_type(const MimePart& part) {
  std::string type = media_type_of(part);
  return type.substr(0, type.find('/'));
}

namespace {

// The body without its transfer encoding, into `out`; false (out untouched)
// when the body is stored as it is.
bool transfer_decode(const MimePart& part, std::string& out) {
  auto cte = find_header(part.headers, "content-transfer-encoding");
  std::string encoding = cte ? mime_detail::unicode_lowered(*cte) : std::string();
  if (encoding == "base64") {
    // The decoder skips CR and LF by itself; the body without them is needed
    // only for the retry on whole groups and for the undecoded fallback.
    if (auto decoded = base64::decode(part.body, base64::Decoding::lenient)) {
      out = std::move(*decoded);
      return true;
    }
    std::string stripped;
    stripped.reserve(part.body.size());
    std::copy_if(part.body.begin(), part.body.end(), std::back_inserter(stripped),
                 [](char c) { return c != '\r' && c != '\n'; });
    std::string_view whole_groups = std::string_view(stripped).substr(0, stripped.size() / 4 * 4);
    if (auto decoded = base64::decode(whole_groups, base64::Decoding::lenient)) {
      out = std::move(*decoded);
    } else {
      out = std::move(stripped);
    }
    return true;
  }
  if (encoding == "quoted-printable") {
    out = decode_quoted_printable(part.body);
    return true;
  }
  return false;
}

}  // namespace

std::string transfer_decoded_body(const MimePart& part) {
  std::string decoded;
  if (transfer_decode(part, decoded)) return decoded;
  return part.body;
}

std::string decoded_part_text(const MimePart& part) {
  std::string decoded;
  std::string_view bytes = transfer_decode(part, decoded) ? std::string_view(decoded) : std::string_view(part.body);
  if (bytes.size() > kMimeMaxDecodedBytes) bytes = bytes.substr(0, kMimeMaxDecodedBytes);
  std::string label = content_type_param(part.headers, "charset").value_or("ASCII");
  if (auto text = decode_charset(bytes, label)) return std::move(*text);
  return mime_detail::utf8_lossy(bytes);
}

std::string fetch_item(std::span<const FetchItem> items, std::string_view prefix) {
  for (const auto& item : items) {
    if (std::string_view(item.name).starts_with(prefix)) return item.value.value_or(std::string());
  }
  return {};
}

std::string trim_crlf_end(std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n')) bytes.remove_suffix(1);
  return std::string(bytes);
}

std::int64_t mail_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool list_contains(std::span<const std::string> list, std::string_view text) {
  for (const auto& entry : list) {
    if (entry == text) return true;
  }
  return false;
}

}  // namespace tovix::maillib
