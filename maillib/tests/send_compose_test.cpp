// Composing mail: recipients, threading, subjects, the footer and the message
// bytes, read back by our MIME parser and by Python's email package.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <fmt/format.h>

#include <regex>
#include <sstream>

#include "core/base64.hpp"
#include "core/utf8.hpp"
#include "maillib/mime.hpp"
#include "mime_oracle.hpp"
#include "send/compose.hpp"
#include "send/send.hpp"
#include "store_fixture.hpp"

namespace tovix::maillib {
namespace {

using namespace testing;

// Passed straight to compose_mail, so tests that don't reply to a stored message need no seeded
// account.
MailAccount sender(std::string address = "me@example.com") {
  MailAccount a;
  a.id = "acc";
  a.address = std::move(address);
  return a;
}

// Splits the header block at CRLF. A folded header yields one entry per physical line, so callers
// that cut out names need headers short enough not to fold.
std::vector<std::string> header_lines(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto end = bytes.find("\r\n", start);
    // A CRLF right at the start position is the blank line that ends the headers. Text after the
    // last CRLF is not returned.
    if (end == std::string::npos || end == start) break;
    out.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

// The bytes each encoded word of the header block carries.
std::vector<std::string> encoded_word_payloads(const std::string& bytes) {
  std::vector<std::string> out;
  // Cut off the body first, so that text there resembling an encoded word isn't counted.
  std::string head = bytes.substr(0, bytes.find("\r\n\r\n"));
  static const std::regex word(R"(=\?utf-8\?b\?([A-Za-z0-9+/=]*)\?=)");
  for (std::sregex_iterator it(head.begin(), head.end(), word), end; it != end; ++it)
    out.push_back(base64::decode((*it)[1].str()).value_or("<bad base64>"));
  return out;
}

std::string body_of(const std::string& bytes) { return decoded_part_text(parse_mime_message(bytes)); }

class ComposeTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    add_account("acc", "me@example.com");
  }
  // Seeds a message to reply to. The refs column is written by a separate UPDATE, exactly as
  // given, so a test can store folded or untidy whitespace.
  std::int64_t stored(const std::string& subject, const std::string& message_id, const std::string& refs) {
    SeedMessage m;
    m.account = "acc";
    m.subject = subject;
    m.message_id = message_id;
    auto id = add_message(m);
    auto stmt = side().prepare("UPDATE messages SET refs = ? WHERE id = ?");
    EXPECT_TRUE(stmt.has_value());
    EXPECT_TRUE(stmt->bind(1, refs).bind(2, id).run().has_value());
    return id;
  }
};

TEST_F(ComposeTest, RefusedBeforeAnythingIsSent) {
  std::string twenty_one, fifteen, six, five;
  // The lists end in a comma and a space, which must not count as another recipient: 15 and 5 is
  // accepted at exactly the limit of 20. The p and c prefixes keep the addresses distinct.
  for (int i = 0; i < 15; ++i) fifteen += fmt::format("p{}@example.com, ", i);
  for (int i = 0; i < 6; ++i) six += fmt::format("c{}@example.com, ", i);
  for (int i = 0; i < 5; ++i) five += fmt::format("c{}@example.com, ", i);
  struct Case {
    const char* name;
    std::string to, cc, subject, body;
    std::optional<std::int64_t> reply_to;
    std::string kind, message;  // empty kind: composes
  };
  // The two recipient fields differ on purpose: a To that fails to parse is refused even if it
  // holds one good address, while such a Cc is dropped and the mail still composes. Address errors
  // quote the parsed address, so "Bob <bob>" is reported as bob.
  const std::vector<Case> cases = {
      {"no recipient", "", "", "s", "b", {}, "ValueError", "收件人要填"},
      {"to that does not parse", "a@example.com, (unbalanced", "", "s", "b", {}, "ValueError", "收件人要填"},
      {"cc that does not parse is dropped", "a@example.com", "(x", "s", "b", {}, "", ""},
      {"not an address", "Bob <bob>", "", "s", "b", {}, "ValueError", "「bob」不是一个邮箱地址"},
      {"no dot in the domain", "a@b", "", "s", "b", {}, "ValueError", "「a@b」不是一个邮箱地址"},
      {"non-ASCII address",
       "\"x\" <用户@例子.中国>",
       "",
       "s",
       "b",
       {},
       "ValueError",
       "「用户@例子.中国」不是一个邮箱地址"},
      {"control character in an address",
       "\"a\x01b@x.com\"@example.com",
       "",
       "s",
       "b",
       {},
       "ValueError",
       "「\"a\x01b@x.com\"@example.com」不是一个邮箱地址"},
      {"15 and 5 recipients", fifteen, five, "s", "b", {}, "", ""},
      {"15 and 6 recipients", fifteen, six, "s", "b", {}, "ValueError", "一封最多 20 个收件人"},
      {"blank body", "a@example.com", "", "s", " \n\t\r\n ", {}, "ValueError", "正文是空的"},
      {"blank subject", "a@example.com", "", " \t ", "b", {}, "ValueError", "主题要填"},
      {"reply to a deleted message", "a@example.com", "", "s", "b", 9999, "NotFound", "要回的那封信本地没有了"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OutgoingMail m;
    m.to = c.to;
    m.cc = c.cc;
    m.subject = c.subject;
    m.body = c.body;
    m.reply_to = c.reply_to;
    auto r = compose_mail(sender(), m);
    // The error text is read only when the expectation fails, so a successful result is never
    // asked for its error.
    if (c.kind.empty()) {
      EXPECT_TRUE(r) << r.error().text;
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST_F(ComposeTest, ThreadingAndReplySubjects) {
  // The stored references contain a CRLF, a tab and double spaces. They must come out separated by
  // single spaces, with the replied-to Message-ID appended, because a raw line break would split
  // the header.
  auto plain = stored("Lunch", "<m1@x>", "<a@x>  \r\n\t <b@x>");
  auto prefixed = stored("RE: Lunch", "<m2@x>", "");
  // Has references but no Message-ID. Neither threading header may be written then, not even from
  // the stored references.
  auto no_id = stored("Lunch", "", "<a@x>");
  struct Case {
    const char* name;
    std::int64_t reply_to;
    std::string subject;
    std::string want_subject, want_in_reply_to, want_references;
  };
  const Case cases[] = {
      {"Re: put in front", plain, "", "Re: Lunch", "<m1@x>", "<a@x> <b@x> <m1@x>"},
      {"a prefix in any case is kept", prefixed, "", "RE: Lunch", "<m2@x>", "<m2@x>"},
      {"a typed subject wins", plain, "  Mine ", "Mine", "<m1@x>", "<a@x> <b@x> <m1@x>"},
      {"no Message-ID, no threading", no_id, "", "Re: Lunch", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OutgoingMail m;
    // The display name is dropped both in the To header and in the recipient list handed on for
    // delivery.
    m.to = "Friend <friend@example.com>, other@example.com";
    m.subject = c.subject;
    m.body = "hi";
    m.reply_to = c.reply_to;
    auto r = compose_mail(sender(), m);
    ASSERT_TRUE(r) << r.error().text;
    auto part = parse_mime_message(r->bytes);
    EXPECT_EQ(header_text(part.headers, "subject"), c.want_subject);
    // value_or makes an absent header and an empty one look the same, which is how the case
    // without threading passes.
    EXPECT_EQ(find_header(part.headers, "in-reply-to").value_or(""), c.want_in_reply_to);
    EXPECT_EQ(find_header(part.headers, "references").value_or(""), c.want_references);
    EXPECT_EQ(find_header(part.headers, "to").value_or(""), "friend@example.com, other@example.com");
    EXPECT_EQ(r->to, (std::vector<std::string>{"friend@example.com", "other@example.com"}));
  }
}

TEST(Compose, HeaderOrderDateAndMessageId) {
  OutgoingMail m;
  m.to = "a@example.com";
  m.cc = "b@example.com";
  m.subject = "s";
  m.body = "b";
  auto r = compose_mail(sender(), m);
  ASSERT_TRUE(r) << r.error().text;
  std::vector<std::string> names;
  // Each line counts as one header here, which holds because the values are short enough to stay
  // unfolded.
  for (const auto& l : header_lines(r->bytes)) names.push_back(l.substr(0, l.find(':')));
  EXPECT_EQ(names, (std::vector<std::string>{"From", "To", "Cc", "Subject", "Date", "Message-ID", "MIME-Version",
                                             "Content-Type", "Content-Transfer-Encoding"}));
  auto part = parse_mime_message(r->bytes);
  EXPECT_EQ(find_header(part.headers, "from").value_or(""), "me@example.com");
  EXPECT_TRUE(std::regex_match(std::string(find_header(part.headers, "date").value_or("")),
                               std::regex(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|)"
                                          R"(Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d [+-]\d{4})")));
  // The date we write must also be readable by our own date parser, not just fit the pattern
  // above.
  EXPECT_TRUE(normalise_date(date_header_text()).has_value());
  EXPECT_TRUE(std::regex_match(r->message_id, std::regex(R"(<\d+\.\d+\.\d+@example\.com>)"))) << r->message_id;
  // Two calls in immediate succession must differ, so the ID can't rest on a coarse clock alone.
  EXPECT_NE(new_message_id("me@example.com"), new_message_id("me@example.com"));
  // An address without an @ serves whole as the right-hand side, so the ID still has both halves.
  EXPECT_TRUE(new_message_id("nobody").ends_with("@nobody>"));
}

// The limit is 300 characters, not bytes: the Chinese subject of 310 characters is 930 bytes in
// UTF-8 and keeps 900 of them.
TEST(Compose, SubjectTrimmedAndCutByCharacters) {
  std::string chinese;
  for (int i = 0; i < 310; ++i) chinese += "字";
  struct Case {
    std::string subject, want;
  };
  // Trimming comes before cutting. In the first case, cutting first would spend two of the 300
  // places on the leading spaces and leave 298 letters. The last case shows that ideographic and
  // no-break spaces are trimmed too.
  const Case cases[] = {
      {"  " + std::string(310, 'x') + " ", std::string(300, 'x')},
      {chinese, std::string(utf8::first(chinese, 300))},
      {"\u3000 spaced \u00a0", "spaced"},
  };
  for (const auto& c : cases) {
    OutgoingMail m;
    m.to = "a@example.com";
    m.subject = c.subject;
    m.body = "b";
    auto r = compose_mail(sender(), m);
    ASSERT_TRUE(r);
    EXPECT_EQ(header_text(parse_mime_message(r->bytes).headers, "subject"), c.want);
  }
}

TEST(Compose, Footer) {
  const std::string first = "\n\n-- \n这封邮件由 Tovix（AI 助理）起草，经发件人本人确认后发出。";
  // All trailing slashes go before the report path is added, so two of them don't end up in the
  // link.
  EXPECT_EQ(mail_footer("https://tovix.example//"),
            first + "收到骚扰或滥用邮件，请举报：https://tovix.example/report\n");
  EXPECT_EQ(mail_footer(""), first + "\n");
  // An address made only of slashes is empty once stripped and gets the footer without a report
  // link.
  EXPECT_EQ(mail_footer("///"), first + "\n");
  OutgoingMail m;
  m.to = "a@example.com";
  m.subject = "s";
  m.body = "Hello";
  m.tovix_drafted = true;
  m.public_url = "https://tovix.example/";
  auto r = compose_mail(sender(), m);
  ASSERT_TRUE(r);
  // The footer follows the body directly, bringing its own blank line. Its final newline becomes
  // the closing CRLF, and no second one is added.
  EXPECT_EQ(body_of(r->bytes),
            std::regex_replace("Hello" + mail_footer("https://tovix.example/"), std::regex("\n"), "\r\n"));
}

// What each header value and body becomes on the wire, checked by reading the
// message back with our parser and with Python's email package.
TEST(Compose, HeaderWordsAndBodyEncodings) {
  // 23 characters of three bytes make 69 bytes. With at most 33 bytes per encoded word, this needs
  // at least three words and so exercises the splitting.
  const std::string chinese_subject = "关于下周项目评审会议的时间安排和准备材料的说明";
  struct Case {
    const char* name;
    std::string subject, body;
    std::string want_subject, want_body, want_encoding;
  };
  // The 78 and 79 byte lines mark the border between 7bit and base64. The NUL case passes an
  // explicit length of 4, since the string would otherwise stop at the NUL, and adds "c d"
  // separately because \x07c would be read as one hex escape. A missing final line end is added;
  // an existing one isn't doubled.
  const std::vector<Case> cases = {
      {"plain ASCII", "Hello", "line one\nline two", "Hello", "line one\r\nline two\r\n", "7bit"},
      {"Chinese subject in words", chinese_subject, "好", chinese_subject, "好\r\n", "base64"},
      {"ASCII holding =? is encoded", "a =?x?q?y?= b", "b", "a =?x?q?y?= b", "b\r\n", "7bit"},
      {"line break in the subject dropped", "one\r\ntwo", "b", "onetwo", "b\r\n", "7bit"},
      {"NUL and controls dropped", std::string("a\0b\x07", 4) + "c d", "b", "abc d", "b\r\n", "7bit"},
      {"78-byte line stays 7bit", "s", std::string(78, 'y'), "s", std::string(78, 'y') + "\r\n", "7bit"},
      {"79-byte line goes base64", "s", std::string(79, 'y'), "s", std::string(79, 'y') + "\r\n", "base64"},
      {"bare CR, FF and VT end lines", "s", "a\rb\fc\vd\r\n", "s", "a\r\nb\r\nc\r\nd\r\n", "7bit"},
      {"leading spaces kept", "s", "  indented\n\nafter a blank line", "s", "  indented\r\n\r\nafter a blank line\r\n",
       "7bit"},
      {"dot lines untouched in the message", "s", ".\n..x\n.", "s", ".\r\n..x\r\n.\r\n", "7bit"},
      {"U+2028 ends a line", "s", "a\u2028b", "s", "a\r\nb\r\n", "7bit"},
      {"non-ASCII body", "s", "naïve", "s", "naïve\r\n", "base64"},
  };
  std::vector<std::string> oracle_lines;
  std::vector<std::string> built;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only these three headers are supplied; the content type and transfer encoding checked below
    // are added by build_mime_message.
    HeaderList headers = {{"From", "me@example.com"}, {"To", "a@example.com"}, {"Subject", c.subject}};
    std::string bytes = build_mime_message(headers, c.body);
    built.push_back(bytes);
    auto part = parse_mime_message(bytes);
    EXPECT_EQ(header_text(part.headers, "subject"), c.want_subject);
    EXPECT_EQ(find_header(part.headers, "content-transfer-encoding").value_or(""), c.want_encoding);
    EXPECT_EQ(find_header(part.headers, "content-type").value_or(""), "text/plain; charset=\"utf-8\"");
    EXPECT_EQ(transfer_decoded_body(part), c.want_body);
    for (const auto& w : encoded_word_payloads(bytes)) {
      // 33 bytes become 44 base64 characters, or 56 with the 12 of markup, which fits beside
      // "Subject: " in a 78-character line.
      EXPECT_LE(w.size(), 33u);
      // Each word must be valid UTF-8 by itself, so no character may be split across two words; 33
      // bytes hold exactly 11 Chinese characters.
      EXPECT_TRUE(utf8::valid(w));
    }
    // Only CRLF line ends and no control characters; encoded words folded
    // onto short lines, base64 in lines of 76.
    std::size_t start = 0;
    bool in_body = false;
    while (start < bytes.size()) {
      auto end = bytes.find("\r\n", start);
      // Must be fatal: with npos, end + 2 would wrap to 1 and the loop would start over near the
      // top of the message.
      ASSERT_NE(end, std::string::npos);
      std::string_view line(bytes.data() + start, end - start);
      // Unsigned, so UTF-8 bytes above 0x7F don't turn negative and fail the test. A stray CR or
      // LF inside a line is below 0x20 and does fail.
      for (unsigned char ch : line) {
        EXPECT_TRUE(ch >= 0x20 || ch == '\t') << line;
      }
      if (line.find("=?utf-8?b?") != std::string_view::npos) {
        EXPECT_LE(line.size(), 78u) << line;
      }
      if (in_body && c.want_encoding == "base64") {
        EXPECT_LE(line.size(), 76u);
      }
      // Set after the checks, so the length limit for base64 applies from the line after the blank
      // one.
      if (line.empty()) in_body = true;
      start = end + 2;
    }
    // Encoding the message keeps it on one line, since the script treats each input line as a
    // whole message.
    oracle_lines.push_back(base64::encode(bytes));
  }
  // Python's email package reads the same subjects and bodies.
  const char* script = R"PY(
import sys, base64, json, email, email.policy
for line in open(sys.argv[1]):
    m = email.message_from_bytes(base64.b64decode(line.strip()), policy=email.policy.default)
    body = m.get_content()
    print(json.dumps([str(m["subject"]), body, m.get_content_charset()]))
)PY";
  auto out = test::run_python(script, oracle_lines);
  std::istringstream lines(out);
  std::string line;
  // Results are matched to cases by position, so the script must print exactly one line per
  // message, in order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // If Python stopped early, the failure shows everything it printed.
    ASSERT_TRUE(std::getline(lines, line)) << out;
    auto v = bj::parse(line).as_array();
    EXPECT_EQ(v[0].as_string(), c.want_subject);
    // Python's reader gives LF line ends for 7bit text, CRLF as sent for base64.
    auto lf = [](std::string t) { return std::regex_replace(t, std::regex("\r\n"), "\n"); };
    EXPECT_EQ(lf(std::string(v[1].as_string())), lf(c.want_body));
    EXPECT_EQ(v[2].as_string(), "utf-8");
  }
}

TEST(Compose, DotStuffingOfTheData) {
  struct Case {
    std::string message, data;
  };
  // A line starting with a dot gets one more, so "..y" becomes "...y", and a lone dot line follows
  // as the end mark. A message without a final CRLF gets one first: in the last case the dot
  // becomes "..", is closed with CRLF, and then the end mark follows. Unstuffed, a lone dot in the
  // text would end the SMTP data there.
  const Case cases[] = {
      {"a\r\n.\r\nb\r\n", "a\r\n..\r\nb\r\n.\r\n"},
      {".x\r\n..y\r\n", "..x\r\n...y\r\n.\r\n"},
      {"no end", "no end\r\n.\r\n"},
      {"a\r\n.", "a\r\n..\r\n.\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(smtp_data_bytes(c.message), c.data) << c.message;
}

}  // namespace
}  // namespace tovix::maillib
