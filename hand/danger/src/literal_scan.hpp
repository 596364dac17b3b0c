#pragma once
// Finds which of a fixed set of literals occur in a text, in one pass
// (Aho-Corasick), with the case folding of the rules' caseless matching:
// ASCII letters either case, and the two non-ASCII letters that PCRE2 folds
// onto ASCII ones (U+017F LONG S onto "s", U+212A KELVIN SIGN onto "k").
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovix::danger::detail {

// Where the literals occur: per literal, the byte offsets at which its
// occurrences begin, in order; a literal that occurs more often than the
// scan's cap is marked crowded and its list left incomplete.
struct LiteralStarts {
  std::vector<std::vector<std::uint32_t>> at;
  std::vector<bool> crowded;
};

class LiteralScanner {
 public:
  // `literals` in lower case; the index of each is its id.
  explicit LiteralScanner(const std::vector<std::string>& literals);

  // found[id] becomes whether the literal occurs in `text`; heads[id] the
  // number of its occurrences that could begin a word-bounded match (not
  // preceded by a word character when the literal begins with one).
  void scan(std::string_view text, std::vector<bool>& found, std::vector<std::uint32_t>& heads) const;
  // As above, and fills `starts` (offsets from the start of `text`), keeping
  // at most `cap` occurrences of each literal. `text` is shorter than 4 GiB.
  void scan(std::string_view text, std::vector<bool>& found, std::vector<std::uint32_t>& heads, LiteralStarts& starts,
            std::size_t cap) const;

  std::size_t size() const { return literal_count_; }

 private:
  std::size_t literal_count_ = 0;
  std::vector<std::int32_t> next_;               // state * 256 + byte -> state
  std::vector<std::vector<std::uint32_t>> out_;  // literals ending at each state
  std::vector<std::uint8_t> length_;             // per literal, at most 32
  std::vector<bool> word_start_;                 // per literal: begins with a word character
  std::vector<std::uint8_t> emits_;              // per state: some literal ends there
  unsigned char fold_[256] = {};                 // the caseless fold of each byte
  std::uint8_t word_[256] = {};                  // 1 for the bytes \w takes

  void scan_into(std::string_view text, std::vector<bool>& found, std::vector<std::uint32_t>& heads,
                 LiteralStarts* starts, std::size_t cap) const;
};

}  // namespace tovix::danger::detail
