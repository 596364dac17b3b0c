// Body text, HTML to text, references, header values, dates (against Debian's
// Python) and the BODYSTRUCTURE walker.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "maillib/mime.hpp"
#include "mime_oracle.hpp"

namespace tovix::maillib {
namespace {

// Runs the parser and the choice of the text part together, so the cases below can be whole
// messages.
std::string body_of(std::string_view message) { return message_body_text(parse_mime_message(message)); }

TEST(MimeBodyText, ChoosesTheTextPart) {
  // The plain part wins although the HTML part comes first.
  EXPECT_EQ(body_of("Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/html\n\n<p>html</p>\n"
                    "--b\nContent-Type: text/plain\n\nplain\n--b--"),
            "plain");
  EXPECT_EQ(
      body_of("Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/html\n\n<p>only</p>\n--b--"),
      "only");
  // A text part marked as an attachment is passed over, whatever the case of the word, and the
  // HTML part after it supplies the text.
  EXPECT_EQ(
      body_of("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n"
              "Content-Disposition: ATTACHMENT; filename=a.txt\n\nattached\n--b\nContent-Type: text/html\n\nh\n--b--"),
      "h");
  // The start parameter names the root by its Content-ID, so the second part is used although the
  // first is plain text.
  EXPECT_EQ(body_of("Content-Type: multipart/related; boundary=b; start=\"<two>\"\n\n--b\nContent-Type: text/plain\n"
                    "Content-ID: <one>\n\nfirst\n--b\nContent-Type: text/html\nContent-ID: <two>\n\nsecond\n--b--"),
            "second");
  // When start matches no part, the siblings are not searched for text: the plain part after the
  // image stays unused.
  EXPECT_EQ(body_of("Content-Type: multipart/related; boundary=b; start=\"<none>\"\n\n--b\nContent-Type: image/png\n\n"
                    "x\n--b\nContent-Type: text/plain\n\nnot walked\n--b--"),
            "");
  EXPECT_EQ(body_of("Content-Type: image/png\n\n\x89PNG"), "");
  // A message inside the message is not opened for its text.
  EXPECT_EQ(body_of("Content-Type: message/rfc822\n\nContent-Type: text/plain\n\ninner"), "");
  // Four LFs in a row shrink to two, while the run of CRLFs is left alone. Blanks at the end of
  // the body go.
  EXPECT_EQ(body_of("Content-Type: text/plain\n\na\r\n\r\n\r\nb\n\n\n\nc  "), "a\r\n\r\n\r\nb\n\nc");
}

TEST(MimeBodyText, HtmlToText) {
  struct Case {
    std::string_view html, text;
  };
  // An unclosed style or script swallows the rest of the text, but an unclosed head does not.
  // Anything between "<" and ">" goes as a tag, so "1 < 2 and 3 > 2" loses "< 2 and 3 >". Tags go
  // before references are decoded, which is why "&lt;b&gt;" survives as "<b>", and decoding runs
  // once, so "&amp;amp;" becomes "&amp;".
  const Case cases[] = {
      {"<p>one<br>two</p>three", "one\ntwo\nthree"},
      {"a<style>b{}</style>c<STYLE x>never closed", "ac"},
      {"<head><title>t</title>x", "tx"},
      {"<head><title>t</title></head>x", "x"},
      {"<script>alert(1)</script>safe<script src=x>", "safe"},
      {"x&nbsp;&nbsp; y\xC2\xA0\xC2\xA0z", "x y z"},
      {"a<br/><br/><br/><br/>b", "a\n\n\n\nb"},  // shortened later, for every body
      {"<div>x</div ><h2>y</h2>z", "x\ny\nz"},
      {"<h\xD9\xA3>arabic digit</h\xD9\xA3>x", "arabic digit\nx"},
      {"1 < 2 and 3 > 2", "1 2"},
      {"<>keep<>", "<>keep<>"},
      {"unclosed <b tag", "unclosed <b tag"},
      {"&lt;b&gt; &amp;amp;", "<b> &amp;"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
}

// Every kind of line break ends a line; spaces, tabs and no-break spaces
// collapse within it, other Unicode spaces only go at its ends.
TEST(MimeBodyText, HtmlLinesAndBlanks) {
  struct Case {
    std::string_view html, text;
  };
  const Case cases[] = {
      {"a b  c\td \xC2\xA0 e", "a b c d e"},
      {" a\xC2\x85 b \r\n\r\nc ", "a\nb\n\nc"},
      {"x \n\n y\xE2\x80\xA8z\xC2", "x\n\ny\nz\xC2"},
      {"w\xC2\xA9 \xE3\x80\x80v\xE3\x80\x80", "w\xC2\xA9 \xE3\x80\x80v"},
      {"a \x0B b\x1C", "a\nb"},
      {"<br> x <br>", "\nx"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
}

TEST(MimeBodyText, HtmlReferences) {
  struct Case {
    std::string_view in, out;
  };
  // Zero, surrogates and numbers too large for a code point become U+FFFD, while &#1; and
  // &#x10FFFF; vanish. 128 follows the windows-1252 mapping to the euro sign. A name that is not
  // in the table falls back to its longest known beginning: "&notit;" is "&not" followed by "it;".
  // One name may stand for two code points, as the NotNestedLessLess case shows.
  const Case cases[] = {
      {"&amp; &#38; &#x26; &#X26", "& & & &"},
      {"&#128;", "\xE2\x82\xAC"},
      {"&#0;", "\xEF\xBF\xBD"},
      {"&#1;x", "x"},
      {"&#xD800;", "\xEF\xBF\xBD"},
      {"&#99999999999999999999999;", "\xEF\xBF\xBD"},
      {"&#x10FFFF;", ""},
      {"&#13;", "\r"},
      {"&#129;", "\xC2\x81"},
      {"&notit;",
       "\xC2\xAC"
       "it;"},
      {"&nosuchthing;", "&nosuchthing;"},
      {"&ampxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx;", "&xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx;"},
      {"&zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz;", "&zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz;"},
      {"&# &#x &", "&# &#x &"},
      {"&NotNestedLessLess; &nbsp", "\xE2\xAA\xA1\xCC\xB8 \xC2\xA0"},
      {"no references", "no references"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_html_entities(c.in), c.out) << c.in;
}

// Random texts of reference-shaped pieces against Python's html.unescape,
// which implements the same rules over the same table.
TEST(MimeBodyText, ReferencesMatchDebianPython) {
  // The pieces run together into near misses: "not" and "it" form a name with a known beginning,
  // "D800" is a surrogate in hex, and "110000" in hex is one past the last code point. No piece
  // has a line break, so the inputs can go to Python raw, one a line.
  const std::string pieces[] = {"&",      "#", "x", "X",  "1",   "9",    "38",    "x26",    "amp",          "not",
                                "it",     ";", " ", "<",  "lt",  "nbsp", "AElig", "eacute", "\xE4\xBD\xA0", "D800",
                                "110000", "0", "a", "\t", "supe"};
  std::mt19937 rng(7);
  std::vector<std::string> inputs;
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    int n = 1 + int(rng() % 10);
    for (int k = 0; k < n; ++k) s += pieces[rng() % std::size(pieces)];
    inputs.push_back(s);
  }
  // l[:-1] takes off the newline that run_python puts after each input. Writing encoded bytes
  // keeps the output independent of Python's locale encoding.
  std::string text = test::run_python(
      "import html,sys\nfor l in open(sys.argv[1],encoding='utf-8'):\n"
      "  sys.stdout.buffer.write(html.unescape(l[:-1]).encode('utf-8','surrogatepass')+b'\\n')\n",
      inputs);
  std::istringstream lines(text);
  std::string line;
  std::size_t i = 0;
  while (std::getline(lines, line) && i < inputs.size()) {
    EXPECT_EQ(decode_html_entities(inputs[i]), line) << inputs[i];
    ++i;
  }
  // Without this count, a Python run that stopped early would pass on the lines it did print.
  EXPECT_EQ(i, inputs.size());
}

TEST(MimeBodyText, WhitespaceLinesAndSnippetHelpers) {
  // The literal is cut after \x1F because a hex escape takes in all hex digits that follow, and
  // "d" is one.
  EXPECT_EQ(mail_collapse_whitespace(" a\tb\xE3\x80\x80"
                                     "c\x1F"
                                     "d  "),
            "a b c d");
  EXPECT_EQ(mail_collapse_whitespace(" \t "), "");
  // U+001F does not end a line here, although the collapsing above treats it as a blank. CRLF is
  // one break, and a break at the very end adds no empty line.
  EXPECT_EQ(split_text_lines("a\r\nb\rc\nd\x0B"
                             "e\x1F"
                             "f\xC2\x85g\xE2\x80\xA8h\n"),
            (std::vector<std::string_view>{"a", "b", "c", "d",
                                           "e\x1F"
                                           "f",
                                           "g", "h"}));
  EXPECT_TRUE(split_text_lines("").empty());
  // Each break ends one line, so two breaks give two empty lines and not three.
  EXPECT_EQ(split_text_lines("\n\n"), (std::vector<std::string_view>{"", ""}));
  EXPECT_EQ(replace_bracketed_urls("see (https://x.example/a?b) and \xE3\x80\x90http://y.example\xE3\x80\x91!", " "),
            "see  and  !");
  // The address without brackets round it stays as it is.
  EXPECT_EQ(replace_bracketed_urls("<http://a.example>x http:// y", "_"), "_x http:// y");
  // Blanks between the brackets and the URL go with them, but the blank after the closing bracket
  // stays.
  EXPECT_EQ(replace_bracketed_urls("( http://a.example/ ) end", "_"), "_ end");
  // Only a tag that is still open at the end of the text is cut off. A closed tag stays, and so
  // does a "<" with a blank after it.
  EXPECT_EQ(remove_trailing_tag("text <a href=\"x"), "text ");
  EXPECT_EQ(remove_trailing_tag("text <b>done"), "text <b>done");
  EXPECT_EQ(remove_trailing_tag("1 < 2"), "1 < 2");
}

// The passes stay linear on bodies made of what makes a backtracking engine
// quadratic (the timing is in bench/; here they only have to finish).
TEST(MimeBodyText, HostileHtmlFinishes) {
  // Most of these units open something and never close it, so a pass that looked ahead to the end
  // from each one would do quadratic work on the 256 KiB text.
  for (std::string_view unit : {"<head", "<script", "<style x", "<br", "&amp", "<a<b", "(http://x ", "&#1"}) {
    std::string html;
    while (html.size() < (256u << 10)) html += unit;
    EXPECT_LE(html_to_text(html).size(), html.size() * 3);
    // The replacement is one byte and a bracketed URL is longer, so the text can never grow.
    EXPECT_LE(replace_bracketed_urls(html, " ").size(), html.size());
  }
}

TEST(MimeHeaderText, Values) {
  // The name of a header decides how its value is treated: addresses are split and formatted one
  // by one, a date is normalised, and a message id is only trimmed, since decoding it would change
  // the id.
  MimeHeaders h = {
      {"To", "team: a@example.org, \"B, b\" <b@example.org>;, =?utf-8?b?5byg5LiJ?= <z@example.cn>"},
      {"Cc", "empty:;"},
      {"Subject", "=?utf-8?q?Hello?= =?utf-8?q?_world?=  "},
      {"Message-ID", " <=?utf-8?q?x?=@id> "},
      {"Date", "Tue, 1 Apr 2025 8:05:09 +0800"},
      {"X-Date", "not a date"},
      {"From", "\"J. Smith\" <j@example.org>"},
  };
  EXPECT_EQ(header_text(h, "to"),
            "team: a@example.org, \"B, b\" <b@example.org>;, \xE5\xBC\xA0\xE4\xB8\x89 <z@example.cn>");
  EXPECT_EQ(header_text({{"To", "g: a@b, c@d;"}}, "to"), "g: a@b, c@d;");
  EXPECT_EQ(header_text({{"To", "g: a@b, c@d"}}, "to"), "g: a@b, c@d;");  // an unclosed group runs to the end
  // A group without members keeps its name and its closing semicolon.
  EXPECT_EQ(header_text(h, "CC"), "empty:;");
  // The blank between two encoded words is dropped; the one in the result comes from the
  // underscore in "_world".
  EXPECT_EQ(header_text(h, "subject"), "Hello world");
  EXPECT_EQ(header_text(h, "message-id"), "<=?utf-8?q?x?=@id>");
  EXPECT_EQ(header_text(h, "date"), "Tue, 01 Apr 2025 08:05:09 +0800");
  EXPECT_EQ(header_text(h, "from"), "\"J. Smith\" <j@example.org>");
  // A missing header gives an empty string, the same as an empty one.
  EXPECT_EQ(header_text(h, "bcc"), "");
}

TEST(MimeHeaderText, Dates) {
  struct Case {
    std::string_view in;
    std::optional<std::string_view> out;
  };
  // The weekday is worked out from the date and not copied, so "Mon,3 Jan 2024" comes out as Wed.
  // Two-digit years turn at 69: 69 is 1969 and 68 is 2068. A missing or unknown zone gives -0000,
  // which stays distinct from +0000. Zone minutes may pass 59, so +0090 is 90 minutes and prints
  // as +0130. Days, hours, minutes and seconds out of range give no value.
  const Case cases[] = {
      {"Wednesday, 3 Jan 2024 10:11:12 +0800", "Wed, 03 Jan 2024 10:11:12 +0800"},
      {"3 Jan 2024 10:11:12 GMT", "Wed, 03 Jan 2024 10:11:12 +0000"},
      {"3 Jan 2024 10:11:12 -0000", "Wed, 03 Jan 2024 10:11:12 -0000"},
      {"3 Jan 2024 10:11:12 XYZ", "Wed, 03 Jan 2024 10:11:12 -0000"},
      {"1 Feb 24 00:00 +0100", "Thu, 01 Feb 2024 00:00:00 +0100"},
      {"1 Feb 69 00:00 +0100", "Sat, 01 Feb 1969 00:00:00 +0100"},
      {"1 Feb 68 00:00 +0100", "Wed, 01 Feb 2068 00:00:00 +0100"},
      {"Jan 3 2024 10:11:12 EST", "Wed, 03 Jan 2024 10:11:12 -0500"},
      {"3 Jan 2024 10:11:12+0530", "Wed, 03 Jan 2024 10:11:12 +0530"},
      {"3 Jan 2024 10:11:12", "Wed, 03 Jan 2024 10:11:12 -0000"},
      {"03-Jan-2024 10:11:12 +0000", "Wed, 03 Jan 2024 10:11:12 +0000"},
      {"3 Jan 2024 10.11.12 +0000", "Wed, 03 Jan 2024 10:11:12 +0000"},
      {"3 Jan 2024 10:11 +0090", "Wed, 03 Jan 2024 10:11:00 +0130"},
      {"Mon,3 Jan 2024 10:11:12 +0000", "Wed, 03 Jan 2024 10:11:12 +0000"},
      {"Thu Jan  4 10:11:12 2024", "Thu, 04 Jan 2024 10:11:12 -0000"},
      {"31 Feb 2024 10:11:12 +0000", std::nullopt},
      {"29 Feb 2023 10:11:12 +0000", std::nullopt},
      {"29 Feb 2024 10:11:12 +0000", "Thu, 29 Feb 2024 10:11:12 +0000"},
      {"3 Jan 2024 24:00:00 +0000", std::nullopt},
      {"3 Jan 2024 10:60:00 +0000", std::nullopt},
      {"3 Jan 2024 10:11:60 +0000", std::nullopt},
      {"3 Jan 2024 10:11:12 +2400", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"3 Foo 2024 10:11:12 +0000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_date(c.in), c.out) << c.in;
}

// Random dates in the broken forms seen in the wild, against Debian's Python
// (format_datetime(parsedate_to_datetime(v))), which applies the same token
// rules. Python's int() also takes non-ASCII digits and "_", and its split()
// also breaks at U+001C..U+001F; the generator avoids those.
TEST(MimeHeaderText, DatesMatchDebianPython) {
  // The pools mix good and broken fields on purpose. A time among the years and a year among the
  // times give dates with these two swapped, and the empty entries leave a field out.
  const std::string days[] = {"Mon,", "tue", "Wednesday,", "", "Fri,Sat,", "xx,"};
  const std::string dd[] = {"1", "01", "31", "29", "0", "32", "7,", "-3"};
  const std::string mm[] = {"Jan", "feb", "MARCH", "Sept", "dec", "may", "Foo"};
  const std::string yy[] = {"2024", "24", "69", "68", "1999", "0", "99999", "2024,", "10:11:12"};
  const std::string tm[] = {"10:11:12", "23:59", "24:00:00", "9.8.7", "1.2", "10:11:12,", "1:2:3:4", "x", "2024"};
  const std::string tz[] = {"+0800", "-0000", "GMT", "est", "PDT", "+0090", "-2359",
                            "+2400", "Z",     "XYZ", "",    "+5",  "-1"};
  std::mt19937 rng(11);
  std::vector<std::string> inputs;
  for (int i = 0; i < 3000; ++i) {
    // Takes the generator by reference, so each call moves it on. The operands of + may be
    // evaluated in any order, so another compiler may build other strings from the same seed; the
    // comparison holds for whichever come out.
    auto pick = [&](const auto& a) { return a[rng() % std::size(a)]; };
    std::string s;
    // The four shapes are the usual order, month first without a zone, a date joined by hyphens,
    // and a zone stuck to the time without a blank.
    switch (rng() % 4) {
      case 0:
        s = pick(days) + " " + pick(dd) + " " + pick(mm) + " " + pick(yy) + " " + pick(tm) + " " + pick(tz);
        break;
      case 1: s = pick(mm) + " " + pick(dd) + " " + pick(tm) + " " + pick(yy); break;
      case 2: s = pick(dd) + "-" + pick(mm) + "-" + pick(yy) + " " + pick(tm) + " " + pick(tz); break;
      default: s = pick(dd) + " " + pick(mm) + " " + pick(yy) + " " + pick(tm) + pick(tz); break;
    }
    inputs.push_back(s);
  }
  // A date that Python refuses prints "-" instead of ending the script, so output and input stay
  // in step. The same mark stands for our missing value below.
  std::string text = test::run_python(
      "import email.utils as u,sys\nfor l in open(sys.argv[1]):\n"
      "  try: print(u.format_datetime(u.parsedate_to_datetime(l[:-1])))\n"
      "  except Exception: print('-')\n",
      inputs);
  std::istringstream lines(text);
  std::string line;
  std::size_t i = 0, differ = 0;
  while (std::getline(lines, line) && i < inputs.size()) {
    std::string ours = normalise_date(inputs[i]).value_or("-");
    // Each mismatch is counted, but only the first ten are printed.
    if (ours != line && ++differ <= 10) ADD_FAILURE() << inputs[i] << "\n ours   " << ours << "\n python " << line;
    ++i;
  }
  EXPECT_EQ(i, inputs.size());
  EXPECT_EQ(differ, 0u);
}

BodyStructureItem atom(std::string t) { return {BodyStructureItem::Kind::atom, std::move(t), {}}; }
BodyStructureItem str(std::string t) { return {BodyStructureItem::Kind::string, std::move(t), {}}; }
// Relies on a default-constructed item being NIL.
BodyStructureItem nil() { return {}; }
BodyStructureItem list(std::vector<BodyStructureItem> items) {
  return {BodyStructureItem::Kind::list, {}, std::move(items)};
}

// Builds a single part in the field order of IMAP: type, subtype, parameters, id, description,
// encoding, size. The tail holds what follows the size, which depends on the type: a text part has
// its line count first, other parts go straight on to the extension fields.
BodyStructureItem leaf(std::string type, std::string sub, BodyStructureItem params, BodyStructureItem id,
                       std::string size, std::vector<BodyStructureItem> tail = {}) {
  std::vector<BodyStructureItem> e = {str(type), str(sub), params, id, nil(), str("BASE64"), atom(size)};
  for (auto& t : tail) e.push_back(t);
  return list(e);
}

TEST(MimeBodyStructure, Walk) {
  auto plain = leaf("TEXT", "PLAIN", list({str("CHARSET"), str("utf-8")}), nil(), "12", {atom("1")});
  auto html = leaf("text", "html", nil(), nil(), "30", {atom("2"), nil(), list({str("INLINE"), nil()})});
  // Both the parameters and the disposition carry a file name. The one from the disposition wins
  // and has its encoded word decoded.
  auto pdf = leaf("APPLICATION", "PDF", list({str("name"), str("ignored.pdf")}), nil(), "999",
                  {nil(), list({str("ATTACHMENT"), list({str("FileName"), str("=?utf-8?b?5oql5ZGK?=.pdf")})})});
  auto image = leaf("image", "png", nil(), str("<img1>"), "5");
  auto named_plain = leaf("text", "plain", list({str("NAME"), str("notes.txt")}), nil(), "3", {atom("1")});
  // A message/rfc822 part has an envelope, an inner structure and a line count between the size
  // and the extension fields, so its disposition sits further back than that of the PDF.
  auto rfc822 = leaf("message", "rfc822", nil(), nil(), "100",
                     {list({}), list({str("text"), str("plain")}), atom("4"), nil(), list({str("attachment"), nil()})});
  // A multipart is a list that starts with its child lists, followed by the subtype. The position
  // among the children gives the part number: the alternative is 1, so its children are 1.1 and
  // 1.2, and the PDF is 2.
  auto tree = list({list({plain, html, str("ALTERNATIVE")}), pdf, image, named_plain, rfc822, str("MIXED")});
  std::vector<BodyStructurePart> out;
  walk_body_structure(tree, "", out);
  // Multiparts get no entry of their own, and the structure inside the attached message is not
  // walked, which leaves six.
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0], (BodyStructurePart{"1.1", "text/plain", "", "", 12, false}));
  EXPECT_EQ(out[1], (BodyStructurePart{"1.2", "text/html", "", "", 30, false}));
  EXPECT_EQ(out[2], (BodyStructurePart{"2", "application/pdf", "\xE6\x8A\xA5\xE5\x91\x8A.pdf", "", 999, true}));
  EXPECT_EQ(out[3], (BodyStructurePart{"3", "image/png", "", "<img1>", 5, false}));
  // With no disposition, the name parameter supplies the file name.
  EXPECT_EQ(out[4].file_name, "notes.txt");
  EXPECT_EQ(out[5], (BodyStructurePart{"5", "message/rfc822", "", "", 100, true}));
  std::vector<bool> attachment;
  for (const auto& p : out) attachment.push_back(counts_as_attachment(p));
  // This is wider than the flag in the entry: the image and the named text part have no attachment
  // disposition but still count, while the two unnamed text parts do not.
  EXPECT_EQ(attachment, (std::vector<bool>{false, false, true, true, true, true}));

  std::vector<BodyStructurePart> single;
  // A message that is not a multipart keeps the empty path it was given. The size "x" is not a
  // number and counts as 0.
  walk_body_structure(leaf("TEXT", "PLAIN", nil(), nil(), "x"), "", single);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0], (BodyStructurePart{"", "text/plain", "", "", 0, false}));

  std::vector<BodyStructurePart> shortened;
  // A list that ends after the type is still reported, with an empty subtype.
  walk_body_structure(list({str("text")}), "", shortened);
  ASSERT_EQ(shortened.size(), 1u);
  EXPECT_EQ(shortened[0].media_type, "text/");
  EXPECT_FALSE(body_structure_param(nullptr, "x"));
  // Names and values alternate, so the last name, "b", has no value and is not found. Names match
  // without regard to case.
  auto odd = list({str("a"), str("1"), str("b")});
  EXPECT_FALSE(body_structure_param(&odd, "B"));
  EXPECT_EQ(body_structure_param(&odd, "A"), "1");
}

TEST(MimeBodyStructure, DeepNestingIsBounded) {
  BodyStructureItem item = leaf("text", "plain", nil(), nil(), "1");
  for (std::size_t i = 0; i < kBodyStructureMaxDepth + 50; ++i) {
    BodyStructureItem outer{BodyStructureItem::Kind::list, {}, {}};
    // Moving the tree built so far into its new parent avoids a deep copy at each level.
    outer.items.push_back(std::move(item));
    outer.items.push_back(str("MIXED"));
    item = std::move(outer);
  }
  std::vector<BodyStructurePart> out;
  walk_body_structure(item, "", out);
  // The only leaf lies below the depth bound, so the walk stops before it and reports nothing.
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace tovix::maillib
