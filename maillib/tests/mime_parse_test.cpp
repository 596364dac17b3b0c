// The MIME parser, transfer decoding and Content-Type parameters.
#include <gtest/gtest.h>

#include "maillib/mime.hpp"

namespace tovix::maillib {
namespace {

std::string header(const MimePart& p, std::string_view name) {
  return std::string(find_header(p.headers, name).value_or("<none>"));
}

TEST(MimeParse, HeaderBlock) {
  // Only the first line is dropped as an mbox envelope. The later "From b@c: y" has a colon and is
  // kept as a header, with the blank in its name.
  auto mbox = parse_mime_message("From a@b Mon Jan  1 00:00:00 2024\nSubject: x\nFrom b@c: y\n\nbody");
  ASSERT_EQ(mbox.headers.size(), 2u);
  EXPECT_EQ(mbox.headers[1].name, "From b@c");
  EXPECT_EQ(mbox.headers[1].value, "y");
  EXPECT_EQ(mbox.body, "body");

  // Unfolding removes the line break and keeps the blank after it. The lookup ignores case.
  auto folded = parse_mime_message("Subject: a\r\n b\r\n\r\nx");
  EXPECT_EQ(header(folded, "SUBJECT"), "a b");
  EXPECT_EQ(folded.body, "x");

  auto stray = parse_mime_message(" lead\nA: 1\n\n");
  ASSERT_EQ(stray.headers.size(), 1u);
  EXPECT_EQ(header(stray, "a"), "1");

  // A line without a colon ends the headers and is itself the first line of the body.
  auto no_blank = parse_mime_message("A: 1\nwords with spaces\nmore\n");
  EXPECT_EQ(no_blank.body, "words with spaces\nmore\n");

  auto only_headers = parse_mime_message("A: 1\nB:2");
  EXPECT_EQ(header(only_headers, "b"), "2");
  EXPECT_EQ(only_headers.body, "");

  auto bad_utf8 = parse_mime_message("Subject: \xFF ok\r\n\r\n");
  EXPECT_EQ(header(bad_utf8, "subject"), "\xEF\xBF\xBD ok");
  auto lone_cr = parse_mime_message("A: 1\rB: 2\r\rbody");
  EXPECT_EQ(header(lone_cr, "b"), "2");
  EXPECT_EQ(lone_cr.body, "body");
}

TEST(MimeParse, MultipartSplit) {
  // The line break before a delimiter belongs to the delimiter, so the child's body is "one"
  // without a newline. Preamble and epilogue make no children.
  auto m = parse_mime_message(
      "Content-Type: multipart/mixed; boundary=abc\n\npreamble\n--abc\nA: 1\n\none\n--abc--\nepilogue\n");
  ASSERT_EQ(m.children.size(), 1u);
  EXPECT_EQ(header(m.children[0], "a"), "1");
  EXPECT_EQ(m.children[0].body, "one");
  EXPECT_FALSE(m.body.empty());

  // Blanks may follow a delimiter, but "--abcdef" only starts like one and stays in the body.
  auto spaces = parse_mime_message("Content-Type: multipart/mixed; boundary=abc\n\n--abc  \n\nx\n--abcdef\ny\n--abc--");
  ASSERT_EQ(spaces.children.size(), 1u);
  EXPECT_EQ(spaces.children[0].body, "x\n--abcdef\ny");

  auto empty = parse_mime_message("Content-Type: multipart/mixed; boundary=b\n\n--b\n--b\n\nz\n--b\n");
  ASSERT_EQ(empty.children.size(), 2u);  // the last open child has no lines
  EXPECT_TRUE(empty.children[0].headers.empty());
  EXPECT_EQ(empty.children[1].body, "z");

  // With no boundary there is nothing to split by. The top-level message keeps its text, while a
  // child multipart in the same state ends up with an empty body.
  auto no_boundary = parse_mime_message("Content-Type: multipart/mixed\n\nkeep");
  EXPECT_EQ(no_boundary.body, "keep");
  auto child_no_boundary = parse_mime_message(
      "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: multipart/alternative\n\nlost\n--b--");
  ASSERT_EQ(child_no_boundary.children.size(), 1u);
  EXPECT_EQ(child_no_boundary.children[0].body, "");

  // A digest's child without a Content-Type defaults to message/rfc822 instead of text/plain.
  auto digest = parse_mime_message("Content-Type: multipart/digest; boundary=d\n\n--d\n\nx\n--d--");
  ASSERT_EQ(digest.children.size(), 1u);
  EXPECT_EQ(media_type_of(digest.children[0]), "message/rfc822");
}

// A delimiter counts only at the start of a line (after LF, CRLF or a lone
// CR); the children's bodies, joined by "|".
TEST(MimeParse, DelimiterOnlyAtLineStart) {
  struct Case {
    std::string_view body, children;
  };
  const Case cases[] = {
      {"x--b\n--b\n\none\n--b--", "one"},
      {" --b\n--b\n\nq\n--b--", "q"},
      {"--b\r\rone\r--b--", "one"},
      {"\r--b\nA: 1\n\nx\r\n--b--", "x"},
      {"--b\r\n\r\na\r\n--b\r\n\r\nb\r\n--b--\r\n", "a|b"},
      {"--b\n\na --b\n--b-- \n", "a --b"},
      {"--b\n\nx\n--b", "x"},
      {"--b\n\nx\n--b\n\ny", "x|y"},
  };
  for (const auto& c : cases) {
    // The header block ends in a blank line, so the first byte of the case's body is at a line
    // start: "--b" counts there, "x--b" does not.
    auto m = parse_mime_message("Content-Type: multipart/mixed; boundary=b\r\n\r\n" + std::string(c.body));
    std::string joined;
    for (const auto& child : m.children) joined += (joined.empty() ? "" : "|") + child.body;
    EXPECT_EQ(joined, c.children) << c.body;
  }
}

TEST(MimeParse, BoundsOnHostileMessages) {
  // Nesting: splitting stops at 20 levels.
  std::string nested;
  // Each level declares its own boundary and opens it at once, so the next header block is its
  // first child. No level is ever closed.
  for (int i = 0; i < 40; ++i)
    nested += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" + std::to_string(i) + "\n";
  nested += "\nleaf\n";
  auto deep = parse_mime_message(nested);
  int depth = 0;
  // Follows the first child down to a part without children, so the count is the number of levels
  // that were split.
  for (const MimePart* p = &deep; !p->children.empty(); p = &p->children[0]) ++depth;
  EXPECT_EQ(depth, kMimeMaxDepth);
  // Part count: a flood of delimiters stops at the bound.
  std::string flood = "Content-Type: multipart/mixed; boundary=x\n\n";
  for (int i = 0; i < 30000; ++i) flood += "--x\n";
  auto many = parse_mime_message(flood);
  EXPECT_LT(many.children.size(), kMimeMaxParts);
  // Header count.
  std::string headers;
  // The headers over the bound are dropped; the message as a whole is not refused.
  for (std::size_t i = 0; i < kMimeMaxHeaders + 100; ++i) headers += "X: 1\n";
  EXPECT_EQ(parse_mime_message(headers + "\nb").headers.size(), kMimeMaxHeaders);
}

TEST(MimeParse, MediaTypes) {
  // A value without exactly one slash falls back to text/plain.
  auto mt = [](std::string_view ct) {
    return media_type_of(parse_mime_message("Content-Type: " + std::string(ct) + "\n\n"));
  };
  EXPECT_EQ(mt("Text/HTML; charset=utf-8"), "text/html");
  EXPECT_EQ(mt("texthtml"), "text/plain");
  EXPECT_EQ(mt("a/b/c"), "text/plain");
  EXPECT_EQ(mt(" IMAGE/PNG "), "image/png");
  // The second argument is the type of a message that has no Content-Type of its own.
  EXPECT_EQ(media_type_of(parse_mime_message("\n", "message/rfc822")), "message/rfc822");
}

TEST(MimeParse, TransferDecoding) {
  struct Case {
    std::string_view cte, body, out;
  };
  // Malformed input is no error: "x=zz" stays as it is, and of the nine characters in "QUJDREVGR"
  // the first eight decode to ABCDEF.
  const Case cases[] = {
      {"quoted-printable", "a=3Db=\r\nc=3d=\r\n", "a=bc="},
      {"quoted-printable", "x=4", "x=4"},
      {"quoted-printable", "x=zz", "x=zz"},
      {"quoted-printable", "a==b", "a=b"},
      {"quoted-printable", "end=", "end"},
      {"quoted-printable", "soft=\nnext", "softnext"},
      {"Base64", "QUJD\r\nREVG\r\n", "ABCDEF"},
      {"base64", "QUJDRA==", "ABCD"},
      {"base64", "QUJDREVGR", "ABCDEF"},  // a stray value after whole groups
      {"base64", "Q", ""},                // the retry on whole groups decodes nothing
      {"base64 ", "QUJD", "QUJD"},        // a trailing blank makes the value unknown
      {"8bit", "raw\xFF", "raw\xFF"},
  };
  for (const auto& c : cases) {
    // The part is built by hand, so the decoder gets the body exactly as the table has it, without
    // a run of the parser.
    MimePart p;
    p.headers.push_back({"Content-Transfer-Encoding", std::string(c.cte)});
    p.body = c.body;
    EXPECT_EQ(transfer_decoded_body(p), c.out) << c.cte << " " << c.body;
  }
}

TEST(MimeParse, PartText) {
  auto text = [](std::string_view headers, std::string_view body) {
    return decoded_part_text(parse_mime_message(std::string(headers) + "\n\n" + std::string(body)));
  };
  EXPECT_EQ(text("Content-Type: text/plain", "caf\xC3\xA9"), "caf\xEF\xBF\xBD\xEF\xBF\xBD");  // ASCII by default
  // An unknown charset leaves this valid UTF-8 as it is, whereas the ASCII default above turns
  // each of the two bytes into its own U+FFFD.
  EXPECT_EQ(text("Content-Type: text/plain; charset=x-unknown", "caf\xC3\xA9"), "caf\xC3\xA9");
  // Transfer decoding comes first: the base64 text gives the bytes D6 D0 CE C4, which gb2312 reads
  // as two characters.
  EXPECT_EQ(text("Content-Type: text/plain; charset=gb2312\nContent-Transfer-Encoding: base64", "1tDOxA=="),
            "\xE4\xB8\xAD\xE6\x96\x87");
}

TEST(MimeParse, FetchHelpers) {
  std::vector<FetchItem> items = {{"UID", "5"}, {"BODY[HEADER.FIELDS (A)]", "h"}, {"BODY[TEXT]<0>", std::nullopt}};
  // Items are found by the start of their name, so "BODY[TEXT]" also finds "BODY[TEXT]<0>". An
  // item without a value and a missing item both give an empty string.
  EXPECT_EQ(fetch_item(items, "BODY[HEADER"), "h");
  EXPECT_EQ(fetch_item(items, "BODY[TEXT]"), "");
  EXPECT_EQ(fetch_item(items, "RFC822"), "");
  EXPECT_EQ(trim_crlf_end("a\r\n\r\n"), "a");
  std::vector<std::string> list = {"PLAIN", "LOGIN"};
  EXPECT_TRUE(list_contains(list, "LOGIN"));
  EXPECT_FALSE(list_contains(list, "login"));
  EXPECT_GT(mail_now(), 1'700'000'000);
}

TEST(MimeParams, ContentTypeParam) {
  struct Case {
    std::string_view content_type, name;
    std::optional<std::string_view> out;
  };
  // Numbered pieces are joined by number, not by position, so name*1 before name*0 still gives
  // "one two". The charset prefix is read from the first piece only, which is why b''c stays whole
  // in the second. The extended name*= wins over a plain name=.
  const Case cases[] = {
      {"multipart/mixed; boundary=\"a;b\"", "boundary", "a;b"},
      {"multipart/mixed; BOUNDARY=x", "boundary", "x"},
      {"text/plain; name*1=\" two\"; name*0=one", "name", "one two"},
      {"text/plain; name*0=one; name*1=two", "NAME", "onetwo"},
      {"a/b; name*=utf-8''%E4%BD%A0%E5%A5%BD", "name", "\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"a/b; name*=x-unknown''%E4%BD%A0", "name", "\xE4\xBD\xA0"},
      {"a/b; name*=gb2312''%D6%D0", "name", "\xE4\xB8\xAD"},
      {"a/b; name=\"=?utf-8?b?5L2g?=\"", "name", "\xE4\xBD\xA0"},
      {"a/b; name=plain; name*=utf-8''x", "name", "x"},
      {"a/b; noequals; c=d", "noequals", std::nullopt},
      {"a/b; c=d", "a/b", std::nullopt},
      {"a/b; n*0*=utf-8''a%20; n*1*=b''c", "n", "a b''c"},
      {"a/b; n*1=x; n*99999999999=y", "n", "yx"},  // a number beyond 32 bits counts as 0
      {"a/b; q=\"a\\\"b\"", "q", "a\"b"},
  };
  for (const auto& c : cases) {
    MimeHeaders h = {{"Content-Type", std::string(c.content_type)}};
    EXPECT_EQ(content_type_param(h, c.name), c.out) << c.content_type;
  }
  EXPECT_FALSE(content_type_param({}, "charset"));
  // A percent sign without two hex digits after it stays as text.
  EXPECT_EQ(percent_decode("%41%4g%"), "A%4g%");
  EXPECT_EQ(unquote_param_value(" \"a\\\\b\\\" "), "a\\b");  // the last quote closes, the lone backslash goes
  // Here a real closing quote follows, so the escaped one before it is kept as a plain quote.
  EXPECT_EQ(unquote_param_value(" \"a\\\\b\\\"\" "), "a\\b\"");
}

}  // namespace
}  // namespace tovix::maillib
