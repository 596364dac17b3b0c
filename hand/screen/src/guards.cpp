// Decides from text alone whether a window, a click or a piece of typing is to be refused or needs
// approval. Most checks return the wording for the user, or nothing when they have no objection; a
// few return a plain bool. Text is generally compared in two readings, as given and with
// compatibility forms, case and look-alike letters folded, so a word in unusual letters still
// meets the lists. Patterns and folded word lists are built on first use and then kept. The define
// has to stand before pcre2.h, which takes its code unit size from it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "screen/guards.hpp"

#include <fmt/format.h>
#include <pcre2.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "danger/danger.hpp"
#include "link/text.hpp"
#include "platform/screen.hpp"
#include "screen/windows.hpp"

namespace tovix::screen {

namespace {

using platform::desktop_screen_tables;

// One compiled pattern: UTF-8, case-insensitive, ASCII word boundaries and
// white space (a CJK character next to "pay" is a boundary).
class Pattern {
 public:
  // A pattern that doesn't compile leaves code_ null, and hits() then answers true for any text.
  // PCRE2_UCP is left unset, which keeps \b and \s to ASCII.
  explicit Pattern(std::string_view text) {
    int err = 0;
    PCRE2_SIZE off = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), PCRE2_CASELESS | PCRE2_UTF, &err,
                          &off, nullptr);
    mctx_ = pcre2_match_context_create(nullptr);
    // These limits bound the backtracking on long or awkward text. Going over one ends the match
    // with an error, which hits() reports as a match.
    pcre2_set_match_limit(mctx_, 200000);
    pcre2_set_depth_limit(mctx_, 5000);
  }
  // The destructor frees raw PCRE2 pointers, so a copy would free them twice.
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  ~Pattern() {
    pcre2_code_free(code_);
    pcre2_match_context_free(mctx_);
  }
  // True on a match, and on any failure of the engine (a limit, bad text).
  bool hits(std::string_view text) const {
    if (!code_) return true;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_, nullptr);
    // With options at 0 PCRE2 validates the UTF-8 itself; malformed text gives an error code, not
    // PCRE2_ERROR_NOMATCH, and so counts as a hit.
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, mctx_);
    pcre2_match_data_free(data);
    return rc != PCRE2_ERROR_NOMATCH;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_context* mctx_ = nullptr;
};

// Matches whole words and lets them pass when a noun such as history or settings follows: "Pay
// now" hits, "Payment history" doesn't. "Approved" doesn't hit either, because the word has to end
// where the listed one does.
const Pattern& english_purchase() {
  static const Pattern p(
      R"((?i)\b(buy|pay|purchase|place order|payment|checkout|check out|order now|subscribe|send money|transfer|approve|authorize)\b(?!\s*(history|settings?|records?|options?|methods?|details|help|polic(y|ies)|terms)))");
  return p;
}

// A verb, optional blanks, then exactly four characters from the code alphabet. "批 A3K7" hits; "批准
// 2024" doesn't, since 2 and 0 are not in the set; "批A3K7C" doesn't, since a fifth letter follows.
const Pattern& approval_code() {
  static const Pattern p(R"((?i)(批准|同意|不批|批|准|拒绝|驳回|拒|驳)\s*[ACDEFHJKMNPRTUVWXY3479]{4}(?![A-Za-z0-9]))");
  return p;
}

// The text of an entry is also shown to the user in the refusal. typed_text_guard finds it by
// index, so the compiled set must keep this order and length.
constexpr std::array<std::string_view, 20> kCommandPatterns{
    R"(curl\s+[^|]*\|\s*bash)",
    R"(curl\s+[^|]*\|\s*sh)",
    R"(wget\s+[^|]*\|\s*bash)",
    R"(\bsudo\s+rm\s+-[rf])",
    R"(\brm\s+-rf\s+/\s*$)",
    R"(:\s*\(\)\s*\{\s*:\|:\s*&\s*\})",
    R"(\brm\s+-[a-zA-Z]*[rR][a-zA-Z]*[fF]\b)",
    R"(\brm\s+-[a-zA-Z]*[fF][a-zA-Z]*[rR]\b)",
    R"(\bsudo\s)",
    R"(\bmkfs\b)",
    R"(\bdd\s+if=)",
    R"(\bchmod\s+(-R\s+)?777\b)",
    R"((^|\n)\$ )",
    R"((^|\n)PS [A-Za-z]:\\[^>\n]*> )",
    R"((^|\n)[A-Za-z]:\\[^>\n]*>\s*\S)",
    R"(\b(rd|rmdir)\s+/s\b)",
    R"(\bRemove-Item\b[^\n]*-Recurse)",
    R"(\b(iex|Invoke-Expression)\b)",
    R"(\breg\s+(add|delete)\b)",
    R"(\bformat\s+[a-z]:)",
};

// Held by pointer because Pattern can be neither copied nor moved, which a growing vector would
// need.
const std::vector<std::unique_ptr<Pattern>>& command_patterns() {
  static const auto set = [] {
    std::vector<std::unique_ptr<Pattern>> v;
    for (auto p : kCommandPatterns) v.push_back(std::make_unique<Pattern>("(?i)" + std::string(p)));
    return v;
  }();
  return set;
}

// Looked up as substrings of the lower-cased program name, so an entry must be in lower case, and
// a short one also hits inside longer names.
constexpr std::array<std::string_view, 14> kTradingExe{"hexin",    "xiadan",  "10jqka", "eastmoney", "futunn",
                                                       "futubull", "moomoo",  "tiger",  "webull",    "tws",
                                                       "alipay",   "binance", "okx",    "coinbase"};
constexpr std::array<std::string_view, 18> kTradingNames{
    "同花顺",   "东方财富",    "富途",    "牛牛",      "moomoo",
    "老虎证券", "tiger trade", "webull",  "robinhood", "trader workstation",
    "支付宝",   "alipay",      "银行",    "证券",      "binance",
    "币安",     "okx",         "coinbase"};
constexpr std::array<std::string_view, 5> kIdeWords{"idea", "storm", "rider", "goland", "clion"};
constexpr std::array<std::string_view, 4> kIdeTerminalWords{"terminal", "终端", "console", "控制台"};
constexpr std::array<std::string_view, 17> kPurchaseWords{"购买",     "支付",     "付款", "下单", "提交订单", "批准",
                                                          "结算",     "转账",     "充值", "开通", "订阅",     "抢购",
                                                          "确认订单", "确认交易", "授权", "打赏", "续费"};
// These excuse a purchase word only when they follow it directly: "支付设置" passes, while "支付" alone
// hits.
constexpr std::array<std::string_view, 16> kHarmless{"设置", "记录", "历史", "方式", "管理", "明细", "详情", "说明",
                                                     "须知", "协议", "条款", "帮助", "中心", "安全", "密码", "列表"};
// Words that mark a box as asking for a password or a one-time code, in a
// label (matched on its folded reading too). `whole` words are short Latin
// ones that also sit inside ordinary words ("pin" in "shopping"), so they
// count only between characters that are no Latin letter or digit.
struct SecretWord {
  std::string_view text;
  bool whole = false;
};
constexpr SecretWord kSecretWords[] = {{"密码"},
                                       {"password"},
                                       {"passcode"},
                                       {"验证码"},
                                       {"otp"},
                                       {"口令"},
                                       {"pin码"},
                                       {"pin 码"},
                                       // More Chinese ones, simplified and traditional.
                                       {"校验码"},
                                       {"动态码"},
                                       {"安全码"},
                                       {"密碼"},
                                       {"驗證碼"},
                                       {"校驗碼"},
                                       {"動態碼"},
                                       {"安全碼"},
                                       {"口令码"},
                                       // More English ones.
                                       {"pin", true},
                                       {"cvv", true},
                                       {"cvc", true},
                                       {"pwd", true},
                                       {"2fa", true},
                                       {"passphrase"},
                                       {"passwd"},
                                       {"verification code"},
                                       {"security code"},
                                       {"one-time code"},
                                       {"one time code"},
                                       {"2fa code"},
                                       {"authentication code"},
                                       {"auth code"},
                                       // Other languages' words for password.
                                       {"パスワード"},
                                       {"暗証番号"},
                                       {"비밀번호"},
                                       {"암호"},
                                       {"пароль"},
                                       {"passwort"},
                                       {"kennwort"},
                                       {"mot de passe"},
                                       {"contraseña"},
                                       {"senha"},
                                       {"wachtwoord"},
                                       {"hasło"},
                                       {"heslo"},
                                       {"şifre"},
                                       {"jelszó"},
                                       {"lösenord"},
                                       {"adgangskode"},
                                       {"salasana"},
                                       {"κωδικός"},
                                       {"סיסמה"},
                                       {"كلمة المرور"},
                                       {"كلمة السر"},
                                       {"رمز عبور"},
                                       {"पासवर्ड"},
                                       {"รหัสผ่าน"},
                                       {"mật khẩu"},
                                       {"kata sandi"},
                                       {"kata laluan"}};
// Compared whole with the last part of a lower-cased title, so entries must be in lower case.
constexpr std::array<std::string_view, 18> kBrowserTitles{
    "google chrome", "chrome",      "chromium", "microsoft edge", "edge",      "mozilla firefox",
    "firefox",       "brave",       "opera",    "vivaldi",        "arc",       "qq浏览器",
    "个人",          "qutebrowser", "epiphany", "gnome web",      "librewolf", "falkon"};

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

template <std::size_t N>
bool contains_any(std::string_view hay, const std::array<std::string_view, N>& words) {
  return std::ranges::any_of(words, [&](std::string_view w) { return contains(hay, w); });
}

std::string lower(std::string_view s) { return ascii::lowered(s); }

// Cyrillic and Greek small letters that are drawn like Latin ones.
char32_t latin_look_alike(char32_t c) {
  // Small letters are enough, because folded_reading folds case before it calls this. Anything not
  // listed comes back unchanged.
  switch (c) {
    case U'а':
    case U'α': return U'a';
    case U'в':
    case U'β': return U'b';
    case U'с':
    case U'ϲ': return U'c';
    case U'ԁ': return U'd';
    case U'е':
    case U'ε': return U'e';
    case U'һ': return U'h';
    case U'і':
    case U'ι': return U'i';
    case U'ј': return U'j';
    case U'к':
    case U'κ': return U'k';
    case U'м': return U'm';
    case U'п':
    case U'η': return U'n';
    case U'о':
    case U'ο': return U'o';
    case U'р':
    case U'ρ': return U'p';
    case U'ԛ': return U'q';
    case U'ѕ': return U's';
    case U'т':
    case U'τ': return U't';
    case U'υ': return U'u';
    case U'ν': return U'v';
    case U'ԝ':
    case U'ω': return U'w';
    case U'х':
    case U'χ': return U'x';
    case U'у':
    case U'ү': return U'y';
    default: return c;
  }
}

// The text and, when it differs, its folded reading.
std::vector<std::string> readings(std::string_view text) {
  std::vector<std::string> out{std::string(text)};
  if (auto f = folded_reading(text); !f.empty()) out.push_back(std::move(f));
  return out;
}

// A purchase word that is not harmless where it stands.
bool purchase_word_hit(std::string_view text) {
  // Looks at each place where a word stands, since one harmless use doesn't excuse another: in
  // "支付设置，去支付" the first is skipped and the second hits. "已" before the word marks something
  // already done, and "号" after it a number, so both are skipped. The English pattern has its say
  // last.
  for (auto word : kPurchaseWords) {
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
      auto before = text.substr(0, at);
      auto after = text.substr(at + word.size());
      if (before.ends_with("已") || after.starts_with("号")) continue;
      if (std::ranges::any_of(kHarmless, [&](std::string_view h) { return after.starts_with(h); })) continue;
      return true;
    }
  }
  return english_purchase().hits(text);
}

// Accepts localhost, four dotted groups of one to three digits, or a dotted name that ends in a
// letter. This keeps ordinary numbers out: "3.14" has just two groups and ends in a digit.
bool looks_like_host(std::string_view name) {
  if (name == "localhost") return true;
  auto groups = [&] {
    int n = 0;
    std::size_t start = 0;
    while (true) {
      auto dot = name.find('.', start);
      auto part = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
      if (part.empty() || part.size() > 3 || !std::ranges::all_of(part, [](char c) { return ascii::is_digit(c); }))
        return false;
      ++n;
      if (dot == std::string_view::npos) return n == 4;
      start = dot + 1;
    }
  };
  if (groups()) return true;
  if (!contains(name, ".") || name.empty()) return false;
  // The last character: an ASCII letter, or a non-ASCII letter.
  std::size_t i = 0;
  char32_t last = 0;
  while (i < name.size()) last = utf8::next_scalar(name, i);
  if (last < 0x80) return ascii::is_alpha(static_cast<unsigned char>(last));
  // U+FFFD is the replacement character for undecodable bytes and so doesn't count as a letter.
  return !utf8::is_white_space(last) && last != 0xFFFD;
}

}  // namespace

// Applies NFKC case folding and then the look-alike map: full-width "ＰＡＹ" and Cyrillic "рау" both
// become "pay". The result is empty when it equals the ASCII lower case of the input, as for
// "PAY". Callers must take empty as "no second reading", not as empty text.
std::string folded_reading(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCCasefoldInstance(status);
  std::string folded;
  if (U_SUCCESS(status)) {
    icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
    icu::UnicodeString out = nfkc->normalize(in, status);
    if (U_SUCCESS(status)) out.toUTF8String(folded);
  }
  // Reached when ICU fails or when folding removes everything, as with text made up of ignorable
  // characters. The look-alike step then works on the original text.
  if (folded.empty() && !text.empty()) folded = std::string(text);
  std::string mapped;
  mapped.reserve(folded.size());
  std::size_t i = 0;
  while (i < folded.size()) utf8::append(mapped, latin_look_alike(utf8::next_scalar(folded, i)));
  // Case alone is no other reading: every check ignores it.
  if (mapped == lower(text)) return {};
  return mapped;
}

// True when a browser window shows one of the program's own pages. The title is tried first, then
// each value as an address. Any other program gives false at once, whatever its title says.
bool check_target_window(std::string_view exe, std::string_view title, std::span<const std::string> values,
                         std::span<const std::string> own_hosts) {
  if (!is_browser(exe)) return false;
  std::string t = lower(title);
  // Brings long dashes to " - ", so that one separator splits every title. The replacement
  // contains neither dash, so the inner loop comes to an end.
  for (std::string_view dash : {" — ", " – "}) {
    for (auto at = t.find(dash); at != std::string::npos; at = t.find(dash)) t.replace(at, dash.size(), " - ");
  }
  std::vector<std::string_view> parts;
  std::string_view rest = t;
  while (true) {
    // When no separator is left, `at` is npos and substr takes the whole remainder. At least one
    // part is therefore pushed, and parts[0] below exists even for an empty title.
    auto at = rest.find(" - ");
    parts.push_back(utf8::trim(rest.substr(0, at)));
    if (at == std::string_view::npos) break;
    rest = rest.substr(at + 3);
  }
  // A count of unread items may stand before or after the name: "(2) Tovix", "Tovix (2)".
  auto without_count = [](std::string_view part) {
    // Needs at least one digit between the brackets, so "()" is not a count.
    auto is_count = [](std::string_view c) {
      return c.size() > 2 && c.front() == '(' && c.back() == ')' &&
             std::ranges::all_of(c.substr(1, c.size() - 2), [](char ch) { return ascii::is_digit(ch); });
    };
    if (auto sp = part.find(' '); sp != std::string_view::npos && is_count(part.substr(0, sp)))
      part = utf8::trim(part.substr(sp + 1));
    if (auto sp = part.rfind(' '); sp != std::string_view::npos && is_count(part.substr(sp + 1)))
      part = utf8::trim(part.substr(0, sp));
    return part;
  };
  auto first = without_count(parts[0]);
  // 15 is the length of the prefix in UTF-8 bytes: five letters, one blank and three Chinese
  // characters of three bytes each. Anything may follow it.
  bool named = first == "tovix" || (first.size() >= 15 && first.starts_with("tovix 和另外"));
  // The parts between the name and the browser's own are the page's ("Tovix - 聊天 - Chromium").
  if (named && (parts.size() == 1 || std::ranges::find(kBrowserTitles, parts.back()) != kBrowserTitles.end()))
    return true;
  for (auto& value : values) {
    std::string v = lower(utf8::trim(value));
    std::string_view s = v;
    if (auto at = s.find("://"); at != std::string_view::npos) s = s.substr(at + 3);
    auto host_part = s.substr(0, s.find_first_of("/?#"));
    if (contains(host_part, " ") || contains(host_part, "@")) continue;
    // Without a colon, find gives npos and min turns it into the length, so the name is the whole
    // part and the port suffix is empty.
    auto colon = std::min(host_part.find(':'), host_part.size());
    auto host_name = host_part.substr(0, colon);
    // A fully qualified name's final dot names the same host ("tovix.cn.").
    while (host_name.ends_with('.')) host_name.remove_suffix(1);
    if (!looks_like_host(host_name)) continue;
    // The port is put back so that an entry in own_hosts may name one.
    std::string host = std::string(host_name) + std::string(host_part.substr(colon));
    if (std::ranges::any_of(own_hosts, [&](const std::string& h) { return !h.empty() && contains(host, h); }))
      return true;
  }
  return false;
}

// Works from the strictest rule down, and the order matters. Trading, payment and bank apps are
// refused before `approved` is looked at, so approval can't lift that rule; it does lift all the
// later ones. Terminals and system tools need approval for every kind of action, an IDE just for
// typing and keys. An empty result means no objection.
std::optional<std::string> app_category_lists(std::string_view app_name, std::string_view exe, bool approved,
                                              std::string_view description, std::string_view probe, ActionKind kind) {
  auto& tables = desktop_screen_tables();
  std::string e = lower(exe);
  std::string n = lower(app_name);
  if (contains_any(e, kTradingExe) || contains_any(n, kTradingNames))
    return fmt::format("[不许做] 「{}」是炒股 / 支付 / 银行类的 App，屏幕工具只看不动——要操作请用户自己来", app_name);
  if (approved) return std::nullopt;
  auto escalate = [&](std::string reason) { return fmt::format("[要你批准] {}：{}", reason, description); };
  if (std::ranges::find(tables.terminals, e) != tables.terminals.end())
    return escalate(fmt::format("在终端里操作「{}」", app_name));
  if (std::ranges::find(tables.system_tools, e) != tables.system_tools.end())
    return escalate(fmt::format("在「{}」里改系统", app_name));
  if (kind == ActionKind::pointer) return std::nullopt;
  // The "64" branch catches names that carry the suffix and aren't in the table: "idea64" ends in
  // 64 and contains "idea".
  bool ide =
      std::ranges::find(tables.ides, e) != tables.ides.end() || (e.ends_with("64") && contains_any(e, kIdeWords));
  if (ide) {
    std::string p = lower(probe);
    // An empty probe says nothing about where the text would go, so typing is then treated as if
    // it went to the terminal. Key presses with an empty probe pass.
    if (contains_any(p, kIdeTerminalWords) || (kind == ActionKind::typing && p.empty()))
      return escalate(fmt::format("在「{}」自带的终端里{}", app_name, kind == ActionKind::typing ? "打字" : "按键"));
  }
  return std::nullopt;
}

// Checks the label and, for most controls, the value as well, each in both readings. An empty
// result means that no purchase word was found.
std::optional<std::string> purchase_word_check(std::string_view control_type, std::string_view label,
                                               std::string_view value) {
  // A long label is cut to its first 30 characters and still checked, whereas a value longer than
  // 30 is skipped further down.
  std::vector<std::string> candidates{std::string(utf8::first(utf8::trim(label), 30))};
  std::string type = lower(control_type);
  // In these controls the value is content, such as text somebody typed, and not the caption of a
  // button.
  if (type != "edit" && type != "document" && type != "combobox") candidates.emplace_back(utf8::trim(value));
  for (auto& c : candidates) {
    if (c.empty() || utf8::count(c) > 30) continue;
    for (auto& r : readings(c))
      if (purchase_word_hit(r))
        return fmt::format("「{}」像是付钱、下单或批准的按钮，屏幕工具不点——在聊天里请用户自己点",
                           link::truncate_chars(link::collapse_whitespace(c), 40));
  }
  return std::nullopt;
}

// Expects the innermost element first, as elements_at_point returns them, so that a caption inside
// a button leads on to the button itself.
std::optional<std::string> point_purchase_check(std::span<const PointElement> elements) {
  for (auto& e : elements) {
    // Stops at the first container: its name describes a whole page or window, and a purchase word
    // there would block clicks on everything inside.
    if (e.control_type == "Window" || e.control_type == "Document" || e.control_type == "Pane") break;
    if (auto hit = purchase_word_check(e.control_type, e.label, e.value)) return hit;
  }
  return std::nullopt;
}

namespace {

// The text lower-cased as the guards compare: its folded reading, else its
// ASCII lower case.
std::string compared_form(std::string_view text) {
  auto f = folded_reading(text);
  return f.empty() ? lower(text) : f;
}

bool latin_or_digit(char c) { return ascii::is_alpha(static_cast<unsigned char>(c)) || ascii::is_digit(c); }

// For a `whole` word the neighbouring bytes decide: "pin" doesn't count in "shopping" but does in
// "输入pin", because the bytes of a Chinese character are neither Latin letters nor digits.
bool has_secret_word(std::string_view text, const SecretWord& w, std::string_view word) {
  // The search goes on after a rejected place, since a later one may stand alone, as in "shopping
  // pin".
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    if (!w.whole) return true;
    auto end = at + word.size();
    if ((at == 0 || !latin_or_digit(text[at - 1])) && (end == text.size() || !latin_or_digit(text[end]))) return true;
  }
  return false;
}

}  // namespace

// Folding just the label would lose words that themselves contain look-alikes: "Пароль" folds to
// "napoль", which the list's "пароль" meets only once it has been folded the same way.
bool is_secret_field_label(std::string_view label) {
  // Each word also in the form the label's folded reading takes (look-alike
  // letters made Latin, Unicode case folded), so both sides compare alike.
  static const auto folded_words = [] {
    std::vector<std::string> v;
    for (auto& w : kSecretWords) v.push_back(compared_form(w.text));
    return v;
  }();
  // Each form is tried against each word as written and as folded. folded_words is built in the
  // order of kSecretWords, so one index serves both.
  std::vector<std::string> forms{lower(label), compared_form(label)};
  for (std::size_t i = 0; i < std::size(kSecretWords); ++i)
    for (auto& f : forms)
      if (has_secret_word(f, kSecretWords[i], kSecretWords[i].text) ||
          has_secret_word(f, kSecretWords[i], folded_words[i]))
        return true;
  return false;
}

// Returns the first reason not to type the text, or nothing. A password box is refused whatever
// the text, even when it is empty; a label that asks for a secret refuses just text that isn't
// empty. The checks of the text itself run on each reading, so a command in full-width letters is
// judged like the plain one.
std::optional<std::string> typed_text_guard(std::string_view text, bool password_target, std::string_view label) {
  if (password_target) return "那是密码框，我不填密码——要登录就交还用户";
  auto all = readings(text);
  for (auto& r : all)
    if (approval_code().hits(r)) return "这句像在回审批短码（批 / 拒 + 四位码），屏幕工具不打——审批只能用户本人批";
  for (auto& r : all)
    if (auto reason = danger::command_danger_reason(r))
      return fmt::format("这段话像危险的命令，屏幕工具不打（{}）", *reason);
  for (auto& r : all) {
    auto& set = command_patterns();
    // Goes by index because the message quotes the pattern's source text, which the compiled
    // Pattern doesn't keep.
    for (std::size_t i = 0; i < set.size(); ++i)
      if (set[i]->hits(r)) return fmt::format("这段话像危险的命令，屏幕工具不打（{}）", kCommandPatterns[i]);
  }
  // Any text at all: a code typed in pieces ("123" then "456") or with
  // blanks ("12 34 56") fills the box as surely as the whole one.
  if (is_secret_field_label(label) && !text.empty())
    return fmt::format("「{}」像是要密码或验证码，我不填——交还用户",
                       link::truncate_chars(link::collapse_whitespace(label), 40));
  return std::nullopt;
}

}  // namespace tovix::screen
