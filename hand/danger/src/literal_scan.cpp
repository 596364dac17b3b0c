/*
 * Finds a fixed set of literals in a text with one left-to-right pass over an automaton held as a
 * flat table. The constructor grows a trie, then walks it breadth-first to fill in the missing
 * transitions, so a scan needs one table lookup per character. Both scan overloads end in
 * scan_into, which recovers word-start counts and start offsets from a history of the last 64
 * characters.
 */
#include "literal_scan.hpp"

#include <algorithm>
#include <deque>

#include "core/ascii.hpp"

namespace tovix::danger::detail {

namespace {

unsigned char fold(unsigned char c) { return static_cast<unsigned char>(ascii::to_lower(static_cast<char>(c))); }

// What \w takes without PCRE2_UCP.
bool word_char(unsigned char c) { return ascii::is_alnum(c) || c == '_'; }

}  // namespace

LiteralScanner::LiteralScanner(const std::vector<std::string>& literals) : literal_count_(literals.size()) {
  // Trie with -1 for missing edges.
  std::vector<std::int32_t> trie(256, -1);
  out_.emplace_back();
  for (const auto& l : literals) {
    // Clamped to 63 because the scan shifts a 64-bit history by this length, and a shift of 64 or
    // more would be undefined.
    length_.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(l.size(), 63)));
    word_start_.push_back(!l.empty() && word_char(fold(static_cast<unsigned char>(l[0]))));
  }
  for (std::uint32_t id = 0; id < literals.size(); ++id) {
    std::size_t state = 0;
    for (unsigned char c : literals[id]) {
      c = fold(c);
      std::int32_t& edge = trie[state * 256 + c];
      if (edge < 0) {
        edge = static_cast<std::int32_t>(out_.size());
        out_.emplace_back();
        trie.resize(trie.size() + 256, -1);
      }
      // Read from the table again instead of through edge, because the resize above may have moved
      // the storage that edge refers to.
      state = static_cast<std::size_t>(trie[state * 256 + c]);
    }
    out_[state].push_back(id);
  }
  for (int c = 0; c < 256; ++c) {
    fold_[static_cast<std::size_t>(c)] = fold(static_cast<unsigned char>(c));
    word_[static_cast<std::size_t>(c)] = word_char(static_cast<unsigned char>(c)) ? 1 : 0;
  }
  // Breadth-first: failure links folded into a full transition table.
  next_ = trie;
  std::vector<std::int32_t> failure(out_.size(), 0);
  std::deque<std::size_t> queue;
  for (int c = 0; c < 256; ++c) {
    std::int32_t s = trie[static_cast<std::size_t>(c)];
    if (s < 0) {
      next_[static_cast<std::size_t>(c)] = 0;
    } else {
      failure[static_cast<std::size_t>(s)] = 0;
      queue.push_back(static_cast<std::size_t>(s));
    }
  }
  // States leave the queue in order of depth and a failure state is shallower than its own, so its
  // row and its output list are already complete here. With the literals "she" and "he", the state
  // after "she" fails to the one after "he" and so reports both.
  while (!queue.empty()) {
    std::size_t state = queue.front();
    queue.pop_front();
    const auto& inherited = out_[static_cast<std::size_t>(failure[state])];
    out_[state].insert(out_[state].end(), inherited.begin(), inherited.end());
    for (int c = 0; c < 256; ++c) {
      std::size_t slot = state * 256 + static_cast<std::size_t>(c);
      std::int32_t child = trie[slot];
      std::int32_t via_failure = next_[static_cast<std::size_t>(failure[state]) * 256 + static_cast<std::size_t>(c)];
      if (child < 0) {
        next_[slot] = via_failure;
      } else {
        failure[static_cast<std::size_t>(child)] = via_failure;
        queue.push_back(static_cast<std::size_t>(child));
      }
    }
  }
  for (const auto& o : out_) emits_.push_back(o.empty() ? 0 : 1);
}

void LiteralScanner::scan(std::string_view text, std::vector<bool>& found, std::vector<std::uint32_t>& heads) const {
  scan_into(text, found, heads, nullptr, 0);
}

void LiteralScanner::scan(std::string_view text, std::vector<bool>& found, std::vector<std::uint32_t>& heads,
                          LiteralStarts& starts, std::size_t cap) const {
  starts.at.assign(literal_count_, {});
  starts.crowded.assign(literal_count_, false);
  scan_into(text, found, heads, &starts, cap);
}

void LiteralScanner::scan_into(std::string_view text, std::vector<bool>& found, std::vector<std::uint32_t>& heads,
                               LiteralStarts* starts, std::size_t cap) const {
  found.assign(literal_count_, false);
  heads.assign(literal_count_, 0);
  std::uint64_t words = 0;  // bit k: the k-th character back was a word character
  // Byte offset of each of the last 64 characters (a folded letter takes
  // more than one byte), to find where an occurrence begins.
  std::uint32_t offsets[64] = {};
  std::size_t chars = 0;
  std::size_t state = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    offsets[chars++ & 63] = static_cast<std::uint32_t>(i);
    unsigned char c = data[i];
    if (c == 0xC5 && i + 1 < n && data[i + 1] == 0xBF) {
      c = 's';
      i += 1;
    } else if (c == 0xE2 && i + 2 < n && data[i + 1] == 0x84 && data[i + 2] == 0xAA) {
      c = 'k';
      i += 2;
    } else {
      c = fold_[c];
    }
    words = (words << 1) | word_[c];
    state = static_cast<std::size_t>(next_[state * 256 + c]);
    if (!emits_[state]) continue;
    for (std::uint32_t id : out_[state]) {
      found[id] = true;
      // Bit 0 is the character just read, so the bit at the literal's length is the character
      // before the occurrence. For "rm" that is bit 2: set in "arm", which is not counted as a
      // head, and clear in " rm" or at the start of the text.
      bool after_word = (words >> length_[id]) & 1u;
      if ((!word_start_[id] || !after_word) && heads[id] != UINT32_MAX) ++heads[id];
      if (starts && !starts->crowded[id]) {
        auto& at = starts->at[id];
        if (at.size() >= cap) {
          starts->crowded[id] = true;
        } else {
          // chars already counts the current character. If "sudo" opens the text with the two-byte
          // long s, slots 0 to 3 hold offsets 0, 2, 3 and 4, and 4 - 4 picks slot 0; subtracting
          // the length from the byte position would miss the start.
          at.push_back(offsets[(chars - length_[id]) & 63]);
        }
      }
    }
  }
}

}  // namespace tovix::danger::detail
