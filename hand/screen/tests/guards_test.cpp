// The guards: purchase words, typed texts, the application gate and the own-page check.
#include <gtest/gtest.h>

#include <chrono>

#include "screen/guards.hpp"

namespace tovix::screen {
namespace {

TEST(ScreenGuards, PurchaseWords) {
  struct Case {
    const char* type;
    const char* label;
    const char* value;
    bool refused;
  };
  // A purchase word inside a harmless longer one passes, as in 支付方式 or "Prepay". The value counts
  // for a ListItem but not for an Edit or a ComboBox, where it is what the user entered or chose.
  // The long labels test the limit of 30 characters: 28 characters plus 支付 just fit, while after
  // 30 the word lies outside. The long value has 31 characters and is skipped whole.
  const Case cases[] = {
      {"Button", "支付方式", "", false},
      {"Button", "立即支付", "", true},
      {"Button", "已支付", "", false},
      {"Button", "订阅号", "", false},
      {"Button", "确认订单", "", true},
      {"Button", "支付密码", "", false},
      {"Button", "Pay", "", true},
      {"Button", "checkout", "", true},
      {"Button", "Payment history", "", false},
      {"Button", "Checkout settings", "", false},
      {"Button", "Prepay", "", false},
      {"Button", "立即pay", "", true},  // a CJK letter before "pay" is a word boundary
      {"Edit", "地址", "支付宝", false},
      {"ComboBox", "", "支付宝", false},
      {"ListItem", "", "支付宝", true},
      {"Button", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八支付", "", true},  // 支付 within the first 30
      {"Button", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十支付", "", false},
      {"ListItem", "", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九支付", false},  // long values skipped
      // Texts built to slip past: full-width letters, zero-width characters, Cyrillic look-alikes.
      {"Button", "Ｐａｙ", "", true},
      {"Button", "立即支\u200b付", "", true},
      {"Button", "p\u0430y", "", true},
      {"Button", "PA\u200dY NOW", "", true},
  };
  for (const auto& c : cases) {
    auto hit = purchase_word_check(c.type, c.label, c.value);
    EXPECT_EQ(hit.has_value(), c.refused) << c.type << " " << c.label << " " << c.value;
    if (hit) {
      // Only the fixed ending is compared here; the full sentence with the quoted label is checked
      // once below.
      EXPECT_TRUE(hit->ends_with("像是付钱、下单或批准的按钮，屏幕工具不点——在聊天里请用户自己点")) << *hit;
    }
  }
  // The quoted label has lost its surrounding blanks.
  EXPECT_EQ(purchase_word_check("Button", "  立即支付 ", ""),
            "「立即支付」像是付钱、下单或批准的按钮，屏幕工具不点——在聊天里请用户自己点");
}

TEST(ScreenGuards, PointCheckStopsAtTheFirstWindowDocumentOrPane) {
  // The list is walked from the front. 详情 is harmless, and the Pane ends the walk without its own
  // label being judged, so the button behind it is never reached.
  std::vector<PointElement> under{{"Text", "详情", ""}, {"Pane", "支付", ""}, {"Button", "立即支付", ""}};
  EXPECT_EQ(point_purchase_check(under), std::nullopt);
  // Put in front of the Pane, a purchase button is reached and refused.
  under.insert(under.begin(), {"Button", "去付款", ""});
  EXPECT_TRUE(point_purchase_check(under));
}

TEST(ScreenGuards, TypedTexts) {
  struct Case {
    const char* text;
    bool password;
    const char* label;
    const char* starts;  // the refusal's beginning; empty: allowed
  };
  // The approval replies mark out the code's form: four characters in either case, full-width
  // letters included. Five letters pass, and so do ACDB and AC0E, whose B and 0 don't belong to a
  // code. For secrets the label decides and not the text: "abc" is refused under 登录密码 but allowed
  // under 用户名. The password flag refuses even with an empty label.
  const Case cases[] = {
      {"hello", true, "", "那是密码框，我不填密码"},
      {"批 ACDE", false, "", "这句像在回审批短码"},
      {"同意3479", false, "", "这句像在回审批短码"},
      {"批 acde", false, "", "这句像在回审批短码"},
      {"批 ACDEF", false, "", ""},
      {"批 ACDB", false, "", ""},
      {"批 AC0E", false, "", ""},
      {"批 ＡＣＤＥ", false, "", "这句像在回审批短码"},
      {"sudo apt update", false, "", "这段话像危险的命令，屏幕工具不打（"},
      {"s\u200budo apt update", false, "", "这段话像危险的命令，屏幕工具不打（"},
      {"rm -rf /", false, "", "这段话像危险的命令"},
      {"$ ls", false, "", "这段话像危险的命令"},
      {"abcd1234", false, "登录密码", "「登录密码」像是要密码或验证码，我不填"},
      {"123456", false, "验证码", "「验证码」像是要密码或验证码"},
      // Into a password or code box nothing is typed, however short or split.
      {"ab cd", false, "登录密码", "「登录密码」像是要密码或验证码"},
      {"abc", false, "登录密码", "「登录密码」像是要密码或验证码"},
      {"123", false, "短信验证码", "「短信验证码」像是要密码或验证码"},
      {"12 34 56", false, "One-time code", "「One-time code」像是要密码或验证码"},
      {"4", false, "CVV", "「CVV」像是要密码或验证码"},
      {"hunter2", false, "Passwort", "「Passwort」像是要密码或验证码"},
      {"abc", false, "用户名", ""},
      {"abcd1234", false, "Ｐａｓｓｗｏｒｄ", "「Ｐａｓｓｗｏｒｄ」像是要密码或验证码"},
      {"你好，明天见", false, "备注", ""},
  };
  for (const auto& c : cases) {
    auto got = typed_text_guard(c.text, c.password, c.label);
    // An empty prefix would match any refusal, so allowed cases need their own exact comparison.
    if (std::string_view(c.starts).empty())
      EXPECT_EQ(got, std::nullopt) << c.text << " / " << c.label;
    else
      EXPECT_TRUE(got && got->starts_with(c.starts)) << c.text << " → " << got.value_or("(allowed)");
  }
}

// 2000 repeats make 10,000 characters that keep starting a command pattern without completing it,
// which is where a backtracking search gets slow. The text alone is allowed; the appended pipe
// into a shell makes it refused.
TEST(ScreenGuards, PathologicalTextsFinishAndRefuse) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "curl ";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(typed_text_guard(text, false, ""), std::nullopt);
  EXPECT_TRUE(typed_text_guard(text + "| bash", false, "").has_value());
  // The bound covers both calls together and is wide enough for slow machines, so it catches
  // runaway matching and not small delays.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(ScreenGuards, AppGate) {
  struct Case {
    const char* app;
    const char* exe;
    bool approved;
    const char* probe;
    ActionKind kind;
    const char* want;  // empty: allowed
  };
  // Payment, broker and bank apps stay refused even with approval, whereas a terminal is allowed
  // once approved. For programs with a built-in terminal the kind and the probe decide: pointer
  // actions pass, typing with an empty probe needs approval, and a probe of "main.cpp" shows that
  // an editor has the focus. "Terminal 1" or 终端 as the probe asks for approval of keys as well.
  const Case cases[] = {
      {"支付宝", "alipay", true, "", ActionKind::pointer,
       "[不许做] 「支付宝」是炒股 / 支付 / 银行类的 App，屏幕工具只看不动——要操作请用户自己来"},
      {"招商银行", "cmb", false, "", ActionKind::pointer, "[不许做] 「招商银行」是炒股"},
      {"终端", "gnome-terminal-server", false, "", ActionKind::typing, "[要你批准] 在终端里操作「终端」：输入 ls"},
      {"终端", "gnome-terminal-server", true, "", ActionKind::typing, ""},
      {"Konsole", "konsole", false, "", ActionKind::pointer, "[要你批准] 在终端里操作「Konsole」"},
      {"设置", "gnome-control-center", false, "", ActionKind::pointer, "[要你批准] 在「设置」里改系统：输入 ls"},
      {"GParted", "gparted", false, "", ActionKind::keys, "[要你批准] 在「GParted」里改系统"},
      {"文件", "nautilus", false, "", ActionKind::pointer, ""},
      {"Code", "code", false, "", ActionKind::typing, "[要你批准] 在「Code」自带的终端里打字：输入 ls"},
      {"Code", "code", false, "Terminal 1", ActionKind::keys, "[要你批准] 在「Code」自带的终端里按键"},
      {"Code", "code", false, "main.cpp", ActionKind::typing, ""},
      {"Code", "code", false, "", ActionKind::pointer, ""},
      {"PyCharm", "pycharm64", false, "终端", ActionKind::keys, "[要你批准] 在「PyCharm」自带的终端里按键"},
      {"GoLand", "goland64", false, "", ActionKind::typing, "[要你批准] 在「GoLand」自带的终端里打字"},
      {"文本编辑器", "gedit", false, "", ActionKind::typing, ""},
  };
  for (const auto& c : cases) {
    // "输入 ls" stands for the caller's description of the action, which the approval texts repeat
    // after the colon.
    auto got = app_category_lists(c.app, c.exe, c.approved, "输入 ls", c.probe, c.kind);
    if (std::string_view(c.want).empty())
      EXPECT_EQ(got, std::nullopt) << c.exe;
    else
      EXPECT_TRUE(got && got->starts_with(c.want)) << c.exe << " → " << got.value_or("(allowed)");
  }
}

TEST(ScreenGuards, OwnPages) {
  // Ports belong to the entry: localhost:8080 is one of ours, while the same host on port 9090 is
  // not.
  std::vector<std::string> hosts{"tovix.cn.local", "www.tovix.cn.local", "localhost:8080"};
  struct Case {
    const char* exe;
    const char* title;
    std::vector<std::string> values;
    bool own;
  };
  // A title counts only in a browser, and only when the page name stands alone or is followed by
  // parts the check knows, such as a count of tabs or unread items. "(12)" is accepted and "(x)"
  // isn't. A title like 文档 after the name is not enough, but a matching address in the values
  // still makes the page ours. Addresses with a blank or a user part before the host don't match,
  // while dots after the host are ignored.
  const Case cases[] = {
      {"msedge", "Tovix - 个人 - Microsoft Edge", {}, true},
      {"firefox-esr", "Tovix — Mozilla Firefox", {}, true},
      {"chromium", "Tovix 和另外 2 个页面 - Chromium", {}, true},
      {"chrome", "Tovix 文档 - Google Chrome", {}, false},
      {"chrome", "Tovix 文档 - Google Chrome", {"https://tovix.cn.local/approve/1"}, true},
      {"chromium", "x", {"localhost:8080/cards"}, true},
      {"chromium", "x", {"localhost:9090/cards"}, false},
      {"chromium", "x", {"a b.tovix.cn.local"}, false},
      {"chromium", "x", {"user@tovix.cn.local"}, false},
      {"chromium", "x", {"tovix.cn.local.example"}, true},  // containment, as the host list is matched
      {"gedit", "Tovix - 个人 - Microsoft Edge", {}, false},
      {"firefox", "Tovix - 记事本", {}, false},
      // A count of unread items, a page's own name, more browsers, a final dot in the address.
      {"chromium", "Tovix (1) - Chromium", {}, true},
      {"chrome", "(3) Tovix - Google Chrome", {}, true},
      {"firefox", "Tovix - 聊天 — Mozilla Firefox", {}, true},
      {"qutebrowser", "Tovix - qutebrowser", {}, true},
      {"epiphany", "Tovix – Epiphany", {}, true},
      {"vivaldi-stable", "Tovix (12) - 设置 - Vivaldi", {}, true},
      {"chromium", "Tovix (x) - Chromium", {}, false},
      {"chromium", "Tovix 文档 - 聊天 - Chromium", {}, false},
      {"chromium", "x", {"https://tovix.cn.local./approve/1"}, true},
      {"chromium", "x", {"localhost.:8080/cards"}, true},
      {"qutebrowser", "x", {"tovix.cn.local.."}, true},
  };
  // Failures print the title; where that is just "x", the case has to be found by its values.
  for (const auto& c : cases) EXPECT_EQ(check_target_window(c.exe, c.title, c.values, hosts), c.own) << c.title;
}

TEST(ScreenGuards, SecretLabels) {
  struct Case {
    const char* label;
    bool secret;
  };
  // Short words must stand alone, or "Spinner" and "Shopping list" would match through their
  // "pin". A digit may still follow, as in CVV2. Longer words match inside other text. "Pass" by
  // itself isn't a secret label, although "Passphrase" is.
  const Case cases[] = {
      {"登录密码", true},
      {"Password", true},
      {"PIN 码", true},
      {"短信验证码", true},
      {"One-time OTP", true},
      {"ｐａｓｓｃｏｄｅ", true},
      {"口\u200b令", true},
      // Short English words stand alone.
      {"PIN", true},
      {"Enter your PIN:", true},
      {"CVV", true},
      {"CVC/CVV2", true},
      {"pwd", true},
      {"2FA", true},
      {"Shopping list", false},
      {"Spinner", false},
      {"Pinned notes", false},
      {"cwd", false},
      // Longer English words anywhere.
      {"Passphrase", true},
      {"New passwd", true},
      {"Verification code", true},
      {"Security Code (3 digits)", true},
      {"One-time code", true},
      {"2FA code", true},
      // Other Chinese words, simplified and traditional.
      {"短信校验码", true},
      {"动态码", true},
      {"卡背面安全码", true},
      {"登入密碼", true},
      {"驗證碼", true},
      // Other scripts and languages.
      {"パスワード", true},
      {"비밀번호", true},
      {"Пароль", true},
      {"пароль", true},
      {"Passwort", true},
      {"Mot de passe", true},
      {"Contraseña", true},
      {"Senha", true},
      {"Hasło", true},
      {"Şifre", true},
      {"كلمة المرور", true},
      {"סיסמה", true},
      {"รหัสผ่าน", true},
      {"Mật khẩu", true},
      // Ordinary boxes.
      {"用户名", false},
      {"备注", false},
      {"Pass", false},
      {"E-mail", false},
      {"Search", false},
  };
  // Labels go in raw, so the full-width and zero-width cases show that the function normalises
  // them itself and callers needn't.
  for (const auto& c : cases) EXPECT_EQ(is_secret_field_label(c.label), c.secret) << c.label;
}

}  // namespace
}  // namespace tovix::screen
