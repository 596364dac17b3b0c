// The charset decoders against an independent implementation: Node's
// TextDecoder (ICU converters behind the WHATWG label table), over every label
// and a fixed set of byte probes per encoding (tools/charset_oracle.mjs).
//
// A second oracle is the text-encoding polyfill: the Encoding Standard's own
// decoders and index files as of 2017. Node's ICU converters are not the
// standard's decoders in many places (ICU's Big5 lacks HKSCS, its EUC-KR lacks
// the UHC extension, its GBK is not gb18030, its IBM code pages swap three
// control codes, Node 20 decodes windows-1252 as ISO-8859-1, ...); there the
// polyfill must agree with us. Where the standard changed after 2017, Node
// (ICU 78) or the rule of the change must agree with us:
//   - gb18030 2024: 18 two-byte sequences decode to non-private code points
//     (GB18030-2022); gbk shares the gb18030 decoder;
//   - a four-byte gb18030 sequence outside the ranges is one error;
//   - after an error in a two-byte sequence only an ASCII trail byte is read
//     again (EUC-JP, EUC-KR).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "maillib/mime.hpp"
#include "mime_oracle.hpp"

namespace tovix::maillib {
namespace {

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string to_hex(std::string_view bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

struct Oracle {
  std::vector<std::pair<std::string, std::string>> labels;  // label, Node's encoding or "-"
  struct Probe {
    std::string enc, in;
    std::optional<std::string> node, polyfill;  // none where that one lacks the encoding
  };
  std::vector<Probe> probes;
};

const Oracle& oracle() {
  static const Oracle o = [] {
    Oracle r;
    std::string text = test::command_output(std::string(TOVIX_NODE) + " " + TOVIX_MIME_TOOLS_DIR +
                                            "/charset_oracle.mjs " + TOVIX_MIME_LABELS_FILE);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      std::vector<std::string> f;
      for (std::size_t start = 0;;) {
        auto tab = line.find('\t', start);
        f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
      }
      if (f.size() == 3 && f[0] == "label") {
        r.labels.emplace_back(f[1], f[2]);
      } else if (f.size() == 4) {
        auto out = [](const std::string& h) { return h == "-" ? std::nullopt : std::optional(from_hex(h)); };
        r.probes.push_back({f[0], from_hex(f[1]), out(f[2]), out(f[3])});
      }
    }
    return r;
  }();
  return o;
}

TEST(MimeCharset, EveryLabelResolvesAsInNode) {
  const auto& o = oracle();
  ASSERT_GT(o.labels.size(), 200u) << "the oracle did not run";
  // Encodings this Node's ICU has no converter for (its TextDecoder refuses them).
  const std::set<std::string> node_lacks = {"replacement", "x-user-defined", "iso-8859-16"};
  for (const auto& [label, node] : o.labels) {
    auto ours = whatwg_encoding_for_label(label);
    ASSERT_TRUE(ours) << label;
    if (node == "-") {
      EXPECT_TRUE(node_lacks.contains(std::string(*ours))) << label << " -> " << *ours;
    } else {
      EXPECT_EQ(*ours, node) << label;
    }
  }
}

TEST(MimeCharset, DecodersMatchAnOracle) {
  const auto& o = oracle();
  ASSERT_GT(o.probes.size(), 100000u) << "the oracle did not run";
  std::map<std::string, std::vector<const Oracle::Probe*>> neither;
  std::map<std::string, std::size_t> counted;
  std::map<std::string, const std::optional<std::string>*> node_gb18030;
  for (const auto& p : o.probes) {
    if (p.enc == "gb18030") node_gb18030[p.in] = &p.node;
  }
  const std::string bad = "\xEF\xBF\xBD";
  for (const auto& p : o.probes) {
    ++counted[p.enc];
    auto ours = whatwg_decode(p.in, p.enc);
    ASSERT_TRUE(ours) << p.enc;
    if (p.node == ours || p.polyfill == ours) continue;
    if (p.enc == "gbk" && node_gb18030.contains(p.in) && *node_gb18030[p.in] == ours) continue;
    if ((p.enc == "euc-jp" || p.enc == "euc-kr") && p.in.size() >= 2 && p.polyfill && p.polyfill->starts_with(bad)) {
      auto last = static_cast<unsigned char>(p.in.back());
      if (*ours == bad + (last < 0x80 ? std::string(1, char(last)) : std::string())) continue;
    }
    neither[p.enc].push_back(&p);
  }
  for (const auto& [enc, list] : neither) {
    std::string sample;
    for (std::size_t i = 0; i < list.size() && i < 12; ++i) {
      sample += "\n  " + to_hex(list[i]->in) + ": ours " + to_hex(*whatwg_decode(list[i]->in, enc)) + " node " +
                to_hex(list[i]->node.value_or("-")) + " polyfill " + to_hex(list[i]->polyfill.value_or("-"));
    }
    ADD_FAILURE() << enc << ": " << list.size() << " of " << counted[enc] << " probes differ" << sample;
  }
}

}  // namespace
}  // namespace tovix::maillib
