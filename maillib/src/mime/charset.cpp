// Charset decoding: label lookup and the decoders of the WHATWG Encoding
// Standard (replacement mode, no byte-order-mark handling), plus the few mail
// aliases that mean something else than the standard's labels.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/ascii.hpp"
#include "maillib/mime.hpp"
#include "mime/text_util.hpp"
#include "mime_charset_tables.inc"

namespace tovix::maillib {

namespace {
using charset_data::Enc;
using mime_detail::ascii_run;
using mime_detail::Utf8Sink;

// Put wherever a decoder below meets malformed or unmapped bytes; decoding then goes on, so bad
// input never makes a call fail. Only an unknown label gives nullopt.
constexpr char32_t kBad = 0xFFFD;

// What a label resolves to: one of the standard's encodings, or one of the
// mail aliases that decode differently.
enum class Special { none, latin1, ascii };
// `special` has to be tested before `enc`: for the latin1 and ascii aliases `enc` is only the
// placeholder kUtf8 and says nothing about the bytes.
struct Resolved {
  Special special = Special::none;
  Enc enc = Enc::kUtf8;
};

// Binary search, so kLabels must stay sorted in string_view order, with lower-case labels. An
// empty or unknown label gives nullopt.
std::optional<Enc> standard_encoding(std::string_view label) {
  // get-an-encoding: strip ASCII whitespace, ASCII lower-case, look up.
  auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (!label.empty() && is_ws(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ws(label.back())) label.remove_suffix(1);
  std::string key = ascii::lowered(label);
  const auto* begin = std::begin(charset_data::kLabels);
  const auto* end = std::end(charset_data::kLabels);
  const auto* it = std::lower_bound(begin, end, key, [](const charset_data::LabelEntry& e, const std::string& k) {
    return std::string_view(e.label) < k;
  });
  // lower_bound stops at the first entry not less than the key, which for an unknown label is
  // merely its neighbour, hence the equality test.
  if (it == end || std::string_view(it->label) != key) return std::nullopt;
  return it->enc;
}

// Folds case and underscores, tries the mail aliases, then falls back to standard_encoding.
// "Shift_JIS" becomes "shift-jis", matches an alias and is looked up as "shift_jis".
std::optional<Resolved> resolve_label(std::string_view raw) {
  std::string label(mime_detail::trim_unicode_space(raw));
  for (char& c : label) {
    c = ascii::to_lower(c);
    // After this fold, a standard label that exists only with an underscore can no longer be found
    // directly; it needs an alias row that maps the hyphenated form back, as "shift-jis" has.
    if (c == '_') c = '-';
  }
  if (label.empty()) return std::nullopt;
  struct Alias {
    std::string_view label;
    Special special;
    std::string_view target;
  };
  // Keys are compared with the folded label, so they must be lower-case with hyphens; targets go
  // to standard_encoding unfolded and must be spelled as in its table. The latin1 and ascii rows
  // have to win over the standard, which reads those labels as windows-1252.
  static constexpr Alias kAliases[] = {
      {"l1", Special::latin1, ""},
      {"latin1", Special::latin1, ""},
      {"latin-1", Special::latin1, ""},
      {"iso8859-1", Special::latin1, ""},
      {"iso-8859-1", Special::latin1, ""},
      {"646", Special::ascii, ""},
      {"ascii", Special::ascii, ""},
      {"us-ascii", Special::ascii, ""},
      {"utf8", Special::none, "utf-8"},
      {"utf-8", Special::none, "utf-8"},
      {"936", Special::none, "gbk"},
      {"cp936", Special::none, "gbk"},
      {"ms936", Special::none, "gbk"},
      {"cp950", Special::none, "big5"},
      {"ms950", Special::none, "big5"},
      {"cp949", Special::none, "euc-kr"},
      {"ks-c-5601-1987", Special::none, "euc-kr"},
      {"sjis", Special::none, "shift_jis"},
      {"cp932", Special::none, "shift_jis"},
      {"ms932", Special::none, "shift_jis"},
      {"shift-jis", Special::none, "shift_jis"},
      {"cp1252", Special::none, "windows-1252"},
  };
  std::string_view lookup = label;
  for (const auto& a : kAliases) {
    if (a.label != label) continue;
    if (a.special != Special::none) return Resolved{a.special, Enc::kUtf8};
    lookup = a.target;
    break;
  }
  auto enc = standard_encoding(lookup);
  if (!enc) return std::nullopt;
  return Resolved{Special::none, *enc};
}

// ---- decoders --------------------------------------------------------------

// One of the standard's indexes of BMP code points, turned into UTF-8 once so
// that the hot loops write a character with one copy: each entry holds up to
// three bytes and their count (0 where the index has no code point).
template <std::size_t N>
struct EncodedIndex {
  // The entries start zeroed, so an index value of 0 leaves the count at 0. U+00A7, for example,
  // is stored as C2 A7 00 with the count 2 in the fourth byte.
  explicit EncodedIndex(const std::uint16_t (&index)[N]) {
    for (std::size_t k = 0; k < N; ++k) {
      char* e = entries[k];
      if (index[k]) e[3] = char(mime_detail::encode_utf8(e, index[k]) - e);  // a BMP value: at most three bytes
    }
  }
  char entries[N][4] = {};
};

// Built on the first call and kept until the program ends; initialization of the local static is
// thread-safe.
const auto& gb18030_encoded() {
  static const EncodedIndex index(charset_data::kGb18030);
  return index.entries;
}

// Returns a reference to the array itself, not a pointer, so that callers can still take std::size
// of it.
const auto& jis0208_encoded() {
  static const EncodedIndex index(charset_data::kJis0208);
  return index.entries;
}

// The single-byte charsets: ASCII bytes stand for themselves, `map` gives
// the code point of each other byte.
template <class Map>
void decode_per_byte(Utf8Sink& out, std::string_view in, Map map) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n;) {
    // A run of zero means the byte is 0x80 or above. `map` therefore sees only 0x80 to 0xFF, and
    // the callers' maps rely on that when they subtract 0x80.
    if (std::size_t run = ascii_run(p + i, n - i)) {
      out.append(in.data() + i, run);
      i += run;
      continue;
    }
    out.put(map(p[i++]));
  }
}

// Maps the pointer of a four-byte sequence to its code point, with 0 meaning that there is none.
char32_t gb18030_ranges_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  // From here on the mapping is linear: 189000 gives U+10000 and the upper limit 1237575 gives
  // U+10FFFF.
  if (pointer >= 189000) return 0x10000 + pointer - 189000;
  const auto& ranges = charset_data::kGb18030Ranges;
  // Finds the first range that starts after the pointer; the one before it contains the pointer.
  // The ranges must be sorted by their start.
  const auto* it = std::upper_bound(std::begin(ranges), std::end(ranges), pointer,
                                    [](std::uint32_t p, const std::uint32_t(&r)[2]) { return p < r[0]; });
  --it;  // the first range starts at pointer 0
  return (*it)[1] + pointer - (*it)[0];
}

// Serves GBK as well as GB18030. `first`, `second` and `third` hold the bytes of an unfinished
// sequence and fill in that order, so the tests below run from `third` down to `first`. Input
// passes through a fast loop while nothing is pending and through a byte-wise step otherwise; both
// must give the same result.
void decode_gb18030(Utf8Sink& out, std::string_view in) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  unsigned first = 0, second = 0, third = 0;
  // Bytes given back to the stream after an error ("prepended").
  std::array<unsigned char, 3> back{};
  std::size_t back_len = 0;
  std::size_t i = 0;
  auto next = [&](unsigned& b) {
    if (back_len) {
      b = back[0];
      std::memmove(back.data(), back.data() + 1, --back_len);
      return true;
    }
    if (i >= n) return false;
    b = p[i++];
    return true;
  };
  // Puts the bytes in front of those already waiting, so the stream order is kept.
  auto prepend = [&](std::initializer_list<unsigned> bytes) {
    std::array<unsigned char, 3> tmp{};
    std::size_t k = 0;
    // At most three bytes are ever pending; the guards keep that a fact.
    for (unsigned b : bytes)
      if (k < tmp.size()) tmp[k++] = static_cast<unsigned char>(b);
    for (std::size_t j = 0; j < back_len && k < tmp.size(); ++j) tmp[k++] = back[j];
    back = tmp;
    back_len = k;
  };
  const auto& encoded = gb18030_encoded();
  for (;;) {
    // With bytes given back or a lead pending, the fast loop would read ahead of them and change
    // the order of the output. `second` and `third` are never set without `first`.
    if (!back_len && !first) {
      // Nothing pending: ASCII runs and complete two-byte characters go
      // straight through; anything else takes the step below.
      while (i < n) {
        unsigned c = p[i];
        if (c < 0x80) {
          std::size_t run = ascii_run(p + i, n - i);
          out.append(in.data() + i, run);
          i += run;
          continue;
        }
        if (c < 0x81 || c > 0xFE || i + 1 >= n) break;
        unsigned t = p[i + 1];
        if (!((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE))) break;
        // Each lead has 190 trails; 0x7F is not one of them, so trails above it shift down by one.
        // B0 A1 gives 47 * 190 + 96 = 9026. The largest pointer is 125 * 190 + 189 = 23939, and
        // the table must reach that far, as nothing checks the bound.
        const auto& e = encoded[(c - 0x81) * 190 + (t - (t < 0x7F ? 0x40 : 0x41))];
        // An unmapped pair is left unread for the step below, which decides whether its trail byte
        // is read again.
        if (!e[3]) break;
        out.put_encoded(e);
        i += 2;
      }
    }
    unsigned b;
    if (!next(b)) break;
    if (third) {
      if (b < 0x30 || b > 0x39) {
        // Only the first byte is lost. 81 30 81 41 gives one kBad, then "0", then 81 41 is tried
        // as a two-byte character. The call must come before the variables are cleared.
        prepend({second, third, b});
        first = second = third = 0;
        out.put(kBad);
        continue;
      }
      // Mixed-radix number with digits of 126, 10, 126 and 10 values. 84 31 A4 39 gives 3 * 12600
      // + 1 * 1260 + 35 * 10 + 9 = 39419, the last BMP pointer; 90 30 81 30 gives 189000.
      std::uint32_t pointer =
          (first - 0x81) * (10 * 126 * 10) + (second - 0x30) * (10 * 126) + (third - 0x81) * 10 + b - 0x30;
      first = second = third = 0;
      char32_t cp = gb18030_ranges_code_point(pointer);
      out.put(cp ? cp : kBad);
      continue;
    }
    if (second) {
      if (b >= 0x81 && b <= 0xFE) {
        third = b;
        continue;
      }
      prepend({second, b});
      first = second = 0;
      out.put(kBad);
      continue;
    }
    if (first) {
      // A digit is no valid two-byte trail, so it marks the start of a four-byte sequence.
      if (b >= 0x30 && b <= 0x39) {
        second = b;
        continue;
      }
      unsigned lead = first;
      first = 0;
      char32_t cp = 0;
      if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE)) {
        unsigned offset = b < 0x7F ? 0x40 : 0x41;
        cp = charset_data::kGb18030[(lead - 0x81) * 190 + (b - offset)];
      }
      if (cp) {
        out.put(cp);
        continue;
      }
      // An ASCII byte after a broken lead survives as text; a higher byte is consumed together
      // with the lead under one kBad.
      if (b < 0x80) prepend({b});
      out.put(kBad);
      continue;
    }
    if (b < 0x80) {
      out.put_byte(char(b));
    } else if (b == 0x80) {
      out.put(0x20AC);
    } else if (b <= 0xFE) {
      first = b;
    } else {
      out.put(kBad);
    }
  }
  // Input that ends inside a sequence yields a single kBad, however many of its bytes had arrived.
  if (first || second || third) out.put(kBad);
}

// The shape shared by the two-byte decoders (Big5, EUC-KR, Shift_JIS): a lead
// byte, then a trail byte that either completes a pointer or is an error; an
// ASCII trail byte after an error is read again as itself.
template <class Lead, class Pair>
void decode_two_byte(Utf8Sink& out, std::string_view in, Lead single, Pair pair) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  unsigned lead = 0;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned b = p[i];
    if (!lead && b < 0x80) {
      std::size_t run = ascii_run(p + i, n - i);
      out.append(in.data() + i, run);
      // The loop's own increment supplies the missing one.
      i += run - 1;
      continue;
    }
    if (lead) {
      unsigned l = lead;
      lead = 0;
      // `pair` must write nothing when it returns false, since kBad is put here for it.
      if (pair(out, l, b)) continue;
      out.put(kBad);
      // Cancels the loop's increment, so the byte comes round again with no lead pending. A lead
      // was read before it, so `i` is at least 1.
      if (b < 0x80) --i;
      continue;
    }
    int r = single(out, b);  // 1 emitted, 2 lead byte, 0 error
    if (r == 2) {
      lead = b;
    } else if (r == 0) {
      out.put(kBad);
    }
  }
  if (lead) out.put(kBad);
}

void decode_big5(Utf8Sink& out, std::string_view in) {
  decode_two_byte(
      out, in, [](Utf8Sink&, unsigned b) { return (b >= 0x81 && b <= 0xFE) ? 2 : 0; },
      [](Utf8Sink& o, unsigned l, unsigned b) {
        if (!((b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE))) return false;
        // 157 trails for each lead: 0x40 to 0x7E give 0 to 62, and 0xA1 - 0x62 = 63 carries on
        // from there. A4 40 gives 35 * 157 + 0 = 5495.
        unsigned pointer = (l - 0x81) * 157 + (b - (b < 0x7F ? 0x40 : 0x62));
        // These four pointers stand for a letter plus a combining mark, which a table of single
        // code points can't express. 88 62, for instance, gives 7 * 157 + 34 = 1133.
        switch (pointer) {
          case 1133:
            o.put(0xCA);
            o.put(0x304);
            return true;
          case 1135:
            o.put(0xCA);
            o.put(0x30C);
            return true;
          case 1164:
            o.put(0xEA);
            o.put(0x304);
            return true;
          case 1166:
            o.put(0xEA);
            o.put(0x30C);
            return true;
          default: break;
        }
        if (pointer >= std::size(charset_data::kBig5)) return false;
        char32_t cp = charset_data::kBig5[pointer];
        if (!cp) return false;
        o.put(cp);
        return true;
      });
}

void decode_euc_kr(Utf8Sink& out, std::string_view in) {
  decode_two_byte(
      out, in, [](Utf8Sink&, unsigned b) { return (b >= 0x81 && b <= 0xFE) ? 2 : 0; },
      [](Utf8Sink& o, unsigned l, unsigned b) {
        // Trails form one unbroken range of 190 values here, so no gap needs correcting. The
        // lookup below has no bounds check; the table must cover pointers up to 23939.
        if (b < 0x41 || b > 0xFE) return false;
        char32_t cp = charset_data::kEucKr[(l - 0x81) * 190 + (b - 0x41)];
        if (!cp) return false;
        o.put(cp);
        return true;
      });
}

void decode_shift_jis(Utf8Sink& out, std::string_view in) {
  decode_two_byte(
      out, in,
      [](Utf8Sink& o, unsigned b) {
        if (b == 0x80) {
          o.put(0x80);
          return 1;
        }
        if (b >= 0xA1 && b <= 0xDF) {
          // Half-width katakana in one byte: 0xA1 gives U+FF61 and 0xDF gives U+FF9F.
          o.put(0xFF61 - 0xA1 + b);
          return 1;
        }
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) return 2;
        return 0;
      },
      [](Utf8Sink& o, unsigned l, unsigned b) {
        if (!((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC))) return false;
        // The leads come in two blocks: 0x9F gives 30 and 0xE0 - 0xC1 = 31 continues the count. 88
        // 9F gives 7 * 188 + 94 = 1410.
        unsigned pointer = (l - (l < 0xA0 ? 0x81 : 0xC1)) * 188 + b - (b < 0x7F ? 0x40 : 0x41);
        // Leads 0xF0 to 0xF9 bypass the table and map in sequence to the private use area: F0 40
        // is pointer 8836 and gives U+E000, 10715 gives U+E757.
        if (pointer >= 8836 && pointer <= 10715) {
          o.put(0xE000 - 8836 + pointer);
          return true;
        }
        // Leads up to 0xFC can produce pointers as high as 11279, hence the check.
        if (pointer >= std::size(charset_data::kJis0208)) return false;
        char32_t cp = charset_data::kJis0208[pointer];
        if (!cp) return false;
        o.put(cp);
        return true;
      });
}

void decode_euc_jp(Utf8Sink& out, std::string_view in) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  unsigned lead = 0;
  bool jis0212 = false;
  for (std::size_t i = 0; i < in.size(); ++i) {
    unsigned b = p[i];
    // This test and the next must precede the general `lead` branch, which accepts only leads from
    // 0xA1 to 0xFE and would turn 0x8E and 0x8F into errors.
    if (lead == 0x8E && b >= 0xA1 && b <= 0xDF) {
      lead = 0;
      out.put(0xFF61 - 0xA1 + b);
      continue;
    }
    // 0x8F opens a three-byte character: its second byte replaces it as the lead, and the flag
    // records which table the last byte is to use.
    if (lead == 0x8F && b >= 0xA1 && b <= 0xFE) {
      jis0212 = true;
      lead = b;
      continue;
    }
    if (lead) {
      unsigned l = lead;
      lead = 0;
      char32_t cp = 0;
      if (l >= 0xA1 && l <= 0xFE && b >= 0xA1 && b <= 0xFE) {
        // A grid of 94 by 94: B0 A1 gives 15 * 94 + 0 = 1410.
        unsigned pointer = (l - 0xA1) * 94 + b - 0xA1;
        if (jis0212) {
          cp = pointer < std::size(charset_data::kJis0212) ? charset_data::kJis0212[pointer] : 0;
        } else {
          cp = pointer < std::size(charset_data::kJis0208) ? charset_data::kJis0208[pointer] : 0;
        }
      }
      // Cleared on success and failure alike; otherwise the next two-byte character would be
      // looked up in the JIS X 0212 table.
      jis0212 = false;
      if (cp) {
        out.put(cp);
        continue;
      }
      out.put(kBad);
      if (b < 0x80) --i;
      continue;
    }
    if (b < 0x80) {
      std::size_t run = ascii_run(p + i, in.size() - i);
      out.append(in.data() + i, run);
      i += run - 1;
    } else if (b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE)) {
      lead = b;
    } else {
      out.put(kBad);
    }
  }
  if (lead) out.put(kBad);
}

void decode_iso_2022_jp(Utf8Sink& out, std::string_view in) {
  enum class St { ascii, roman, katakana, lead_byte, trail_byte, escape_start, escape };
  // `state` is what the next byte means; `output_state` is the character set chosen by the last
  // valid escape, to which a broken escape returns.
  St state = St::ascii, output_state = St::ascii;
  // Holds the first byte of a two-byte character or, during an escape, the byte after 0x1B.
  unsigned lead = 0;
  // True just after a valid escape, until a character or an error follows. A second valid escape
  // arriving meanwhile puts kBad, so 1B 24 42 1B 28 42 yields one.
  bool output = false;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  // Up to two bytes given back, plus possibly the end of the stream.
  std::array<int, 2> back{};
  std::size_t back_len = 0;
  constexpr int kEnd = -1;
  auto err = [&] { out.put(kBad); };
  for (;;) {
    if (!back_len) {
      // Nothing given back: runs of plain ASCII and of two-byte JIS X 0208
      // characters go straight through; the state machine takes the rest.
      if (state == St::ascii) {
        std::size_t j = i;
        while (j < n && p[j] < 0x80 && p[j] != 0x1B && p[j] != 0x0E && p[j] != 0x0F) ++j;
        if (j > i) {
          out.append(in.data() + i, j - i);
          // The fast paths must clear the flag as the state machine does, or a later escape would
          // wrongly count as directly following another.
          output = false;
          i = j;
        }
      } else if (state == St::lead_byte) {
        const auto& encoded = jis0208_encoded();
        // Takes whole pairs only; a lone last byte, an escape or an out-of-range byte is left to
        // the state machine.
        while (i + 1 < n && p[i] >= 0x21 && p[i] <= 0x7E && p[i + 1] >= 0x21 && p[i + 1] <= 0x7E) {
          unsigned pointer = (p[i] - 0x21u) * 94 + p[i + 1] - 0x21u;
          if (pointer < std::size(encoded) && encoded[pointer][3]) {
            out.put_encoded(encoded[pointer]);
          } else {
            out.put(kBad);
          }
          output = false;
          i += 2;
        }
      }
    }
    int b;
    if (back_len) {
      b = back[0];
      back[0] = back[1];
      --back_len;
    } else {
      // Reading past the end keeps returning kEnd, so each state that sees it must either return
      // or lead to one that does.
      b = i < n ? p[i++] : kEnd;
    }
    switch (state) {
      case St::ascii:
      case St::roman:
        if (b == 0x1B) {
          state = St::escape_start;
          break;
        }
        if (b == kEnd) return;
        output = false;
        if (b == 0x0E || b == 0x0F || b >= 0x80) {
          err();
        } else if (state == St::roman && b == 0x5C) {
          out.put(0xA5);
        } else if (state == St::roman && b == 0x7E) {
          out.put(0x203E);
        } else {
          out.put_byte(char(b));
        }
        break;
      case St::katakana:
        if (b == 0x1B) {
          state = St::escape_start;
          break;
        }
        if (b == kEnd) return;
        output = false;
        if (b >= 0x21 && b <= 0x5F) {
          out.put(0xFF61 - 0x21 + char32_t(b));
        } else {
          err();
        }
        break;
      case St::lead_byte:
        if (b == 0x1B) {
          state = St::escape_start;
          break;
        }
        if (b == kEnd) return;
        output = false;
        if (b >= 0x21 && b <= 0x7E) {
          lead = unsigned(b);
          state = St::trail_byte;
        } else {
          err();
        }
        break;
      case St::trail_byte:
        if (b == 0x1B) {
          // The lone lead costs one kBad, but the escape it ran into is still carried out.
          state = St::escape_start;
          err();
          break;
        }
        state = St::lead_byte;
        if (b >= 0x21 && b <= 0x7E) {
          unsigned pointer = (lead - 0x21) * 94 + unsigned(b) - 0x21;
          char32_t cp = pointer < std::size(charset_data::kJis0208) ? charset_data::kJis0208[pointer] : 0;
          if (cp) {
            out.put(cp);
          } else {
            err();
          }
          break;
        }
        if (b == kEnd) {
          back[0] = kEnd;
          back_len = 1;
        }
        // Reached for a bad trail byte and for the end of input. Unlike in decode_two_byte, a bad
        // trail is consumed with its lead even if it is ASCII.
        err();
        break;
      case St::escape_start:
        if (b == 0x24 || b == 0x28) {
          lead = unsigned(b);
          state = St::escape;
          break;
        }
        // Only the 0x1B becomes kBad; the byte after it, which may be kEnd, is read again in the
        // previous character set. In the ASCII state 1B 41 gives kBad and "A".
        back[0] = b;
        back_len = 1;
        output = false;
        state = output_state;
        err();
        break;
      case St::escape: {
        unsigned l = lead;
        lead = 0;
        std::optional<St> next;
        if (l == 0x28 && b == 0x42) next = St::ascii;
        if (l == 0x28 && b == 0x4A) next = St::roman;
        if (l == 0x28 && b == 0x49) next = St::katakana;
        if (l == 0x24 && (b == 0x40 || b == 0x42)) next = St::lead_byte;
        if (next) {
          state = output_state = *next;
          bool was = output;
          output = true;
          if (was) err();
          break;
        }
        // Both bytes return in their original order, so 1B 24 41 in the ASCII state gives kBad,
        // "$" and "A".
        back[0] = int(l);
        back[1] = b;
        back_len = 2;
        output = false;
        state = output_state;
        err();
        break;
      }
    }
  }
}

void decode_utf16(Utf8Sink& out, std::string_view in, bool big_endian) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  char32_t lead_surrogate = 0;
  std::size_t i = 0;
  for (; i + 1 < n; i += 2) {
    char32_t unit = big_endian ? (char32_t(p[i]) << 8 | p[i + 1]) : (char32_t(p[i + 1]) << 8 | p[i]);
    if (lead_surrogate) {
      char32_t ls = lead_surrogate;
      lead_surrogate = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        out.put(0x10000 + ((ls - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      out.put(kBad);  // the unit is read again below
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out.put(kBad);
    } else {
      out.put(unit);
    }
  }
  // A lead surrogate left over and an odd last byte share one kBad if both occur.
  if (lead_surrogate || i < n) out.put(kBad);
}

// UTF-8 must not get here: it has no case in the switch, and decode_resolved handles it
// beforehand.
void decode_into(Utf8Sink& out, std::string_view bytes, const Resolved* resolved) {
  if (resolved->special == Special::latin1) return decode_per_byte(out, bytes, [](unsigned b) { return char32_t(b); });
  if (resolved->special == Special::ascii) return decode_per_byte(out, bytes, [](unsigned) { return kBad; });
  switch (resolved->enc) {
    case Enc::kGbk:
    case Enc::kGb18030: return decode_gb18030(out, bytes);
    case Enc::kBig5: return decode_big5(out, bytes);
    case Enc::kEucJp: return decode_euc_jp(out, bytes);
    case Enc::kIso2022Jp: return decode_iso_2022_jp(out, bytes);
    case Enc::kShiftJis: return decode_shift_jis(out, bytes);
    case Enc::kEucKr: return decode_euc_kr(out, bytes);
    case Enc::kReplacement:
      // The whole input collapses into one kBad, whatever its length; empty input stays empty.
      if (!bytes.empty()) out.put(kBad);
      return;
    case Enc::kUtf16be: return decode_utf16(out, bytes, true);
    case Enc::kUtf16le: return decode_utf16(out, bytes, false);
    // Bytes 0x80 to 0xFF map to U+F780 to U+F7FF.
    case Enc::kXUserDefined: return decode_per_byte(out, bytes, [](unsigned b) { return char32_t(0xF780 + b - 0x80); });
    default: break;
  }
  for (const auto& t : charset_data::kSingleByte) {
    if (t.enc == resolved->enc) {
      return decode_per_byte(out, bytes, [high = t.high](unsigned b) {
        // `high` starts at byte 0x80, and a 0 in it marks a byte with no character.
        std::uint16_t cp = high[b - 0x80];
        return cp ? char32_t(cp) : kBad;
      });
    }
  }
}

std::string decode_resolved(std::string_view bytes, const Resolved* resolved) {
  std::string out;
  // Both tests are needed: the latin1 and ascii aliases also carry kUtf8.
  if (resolved->special == Special::none && resolved->enc == Enc::kUtf8) {
    mime_detail::append_utf8_lossy(out, bytes);
    return out;
  }
  // Two bytes of the multi-byte charsets mostly become three of UTF-8.
  Utf8Sink sink(out, bytes.size() + bytes.size() / 2);
  decode_into(sink, bytes, resolved);
  sink.finish();
  return out;
}

}  // namespace

std::optional<std::string> decode_charset(std::string_view bytes, std::string_view label) {
  auto resolved = resolve_label(label);
  if (!resolved) return std::nullopt;
  return decode_resolved(bytes, &*resolved);
}

// Resolves labels just as decode_charset does, so the name fits what that call would decode. The
// names are indexed by the value of Enc, and their order must follow the enum.
std::optional<std::string_view> charset_encoding_name(std::string_view label) {
  auto resolved = resolve_label(label);
  if (!resolved) return std::nullopt;
  if (resolved->special == Special::latin1) return "iso-8859-1";
  if (resolved->special == Special::ascii) return "us-ascii";
  return charset_data::kEncodingNames[static_cast<int>(resolved->enc)];
}

std::optional<std::string_view> whatwg_encoding_for_label(std::string_view label) {
  auto enc = standard_encoding(label);
  if (!enc) return std::nullopt;
  return charset_data::kEncodingNames[static_cast<int>(*enc)];
}

// Differs from decode_charset for labels such as "latin1": here it is windows-1252 and byte 0x80
// gives U+20AC, there it gives U+0080.
std::optional<std::string> whatwg_decode(std::string_view bytes, std::string_view label) {
  // Straight through the standard's label table, without the mail aliases.
  auto enc = standard_encoding(label);
  if (!enc) return std::nullopt;
  Resolved r{Special::none, *enc};
  return decode_resolved(bytes, &r);
}

}  // namespace tovix::maillib
