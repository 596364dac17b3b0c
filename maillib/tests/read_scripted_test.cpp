// Reading a message against the scripted IMAP server: the row changing during
// the fetch, a server without the body structure, and the inline-image rules
// (which parts are fetched, in what order, and which references are written).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <thread>

#include "core/base64.hpp"
#include "script_steps.hpp"
#include "store_fixture.hpp"

namespace tovix::maillib {
namespace {

using namespace testing;
using test::exchange;
using test::Script;
using testpeers::ScriptedServer;
using testpeers::Step;
using test::operator+;

// Logged in, ID sent and the folder examined (UIDVALIDITY 7): tags up to RS0004.
Script examined() {
  // Each command is paired with its answer in order, and the tests append their own steps from
  // RS0005 on. Adding or removing a command here shifts every later tag the tests spell out.
  return testpeers::imap_hello() + exchange("RS0002 LOGIN", "RS0002 OK in\r\n") +
         exchange("RS0003 ID", "RS0003 OK\r\n") +
         exchange("RS0004 EXAMINE \"INBOX\"", "* OK [UIDVALIDITY 7] ok\r\nRS0004 OK\r\n");
}

// An IMAP literal counts bytes, not characters, so "abc" becomes {3}, CRLF, abc. The outer brace
// pairs are fmt escapes for the literal's own braces.
std::string literal(const std::string& bytes) { return fmt::format("{{{}}}\r\n{}", bytes.size(), bytes); }

// The answer to one part fetch of UID 5.
std::string part_reply(const std::string& tag, const std::string& section, const std::string& header,
                       const std::string& content) {
  // The content goes out at its real length, whatever cap the client asked for, which lets a test
  // answer with more than was requested.
  return fmt::format("* 1 FETCH (UID 5 BODY[{0}.MIME] {1} BODY[{0}]<0> {2})\r\n{3} OK\r\n", section, literal(header),
                     literal(content), tag);
}

std::string part_fetch(int tag, const std::string& section, std::int64_t cap) {
  // The tag is padded to four digits, so 6 gives RS0006. The cap is the byte count in the partial
  // fetch, starting at offset 0.
  return fmt::format("RS{0:04} UID FETCH 5 (UID FLAGS BODY.PEEK[{1}.MIME] BODY.PEEK[{1}]<0.{2}>)", tag, section, cap);
}

// One leaf of a BODYSTRUCTURE with a Content-ID.
std::string part(const std::string& type, const char* id, const char* enc, std::int64_t size) {
  // "image/png" becomes "image" and "png". The type must hold a slash: without one, npos + 1 wraps
  // to 0 and the whole string lands in both halves.
  auto slash = type.find('/');
  return fmt::format("(\"{}\" \"{}\" NIL \"<{}>\" NIL \"{}\" {} NIL NIL NIL NIL)", type.substr(0, slash),
                     type.substr(slash + 1), id, enc, size);
}

std::string related(const std::string& html, const std::string& leaves) {
  // The HTML comes first and is therefore section 1, so the leaves are numbered from 2 in the
  // order they are concatenated.
  return fmt::format("((\"text\" \"html\" (\"charset\" \"utf-8\") NIL NIL \"8bit\" {} 1 NIL NIL NIL NIL)",
                     html.size()) +
         leaves + " \"related\" (\"boundary\" \"x\") NIL NIL NIL)";
}

class ReadScriptedTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The timeout has to stay well above the 600 ms pause one script makes, or that read would end
    // in a timeout instead of the result under test.
    test::set_loopback_hooks(std::chrono::milliseconds(3'000));
    add_account("acc", "me@example.com");
    add_folder("acc", "INBOX", "inbox");
    // Matches the UIDVALIDITY 7 that examined() answers, so the stored UID 5 belongs to the folder
    // the server presents.
    sql("UPDATE folders SET uidvalidity = '7'");
    SeedMessage m;
    m.account = "acc";
    m.uid = 5;
    id_ = add_message(m);
  }
  void TearDown() override { tovix::maillib::testing::clear_wire_hooks(); }

  // Call this after the server is constructed, since its port is known only then, and before
  // read(). A failing ASSERT here leaves only this helper, not the test that called it.
  void point_at(std::uint16_t port) {
    auto stmt = side().prepare("UPDATE accounts SET imap_host = '127.0.0.1', imap_port = ?");
    ASSERT_TRUE(stmt.has_value());
    ASSERT_TRUE(stmt->bind(1, std::int64_t(port)).run().has_value());
  }
  bj::object read(bool rich = true) {
    // fmt writes a bool as true or false, which is already valid JSON. The doubled braces come out
    // as single ones.
    return call(
        fmt::format(R"({{"cmd":"read","id":{},"rich":{},"auth":{{"kind":"password","secret":"pw"}}}})", id_, rich));
  }
  std::int64_t id_ = 0;
};

TEST_F(ReadScriptedTest, RowDeletedWhileFetchingIsStaleAndNothingIsCached) {
  // The pause sits between the structure request and its answer, holding the read in mid-fetch
  // while the test deletes the row.
  ScriptedServer server(
      examined() +
          Script{Step::expect("RS0005 UID FETCH 5 (UID FLAGS BODYSTRUCTURE)"),
                 Step::pause(std::chrono::milliseconds(600)),
                 Step::send("* 1 FETCH (UID 5 BODYSTRUCTURE (\"text\" \"plain\" (\"charset\" \"utf-8\") NIL "
                            "NIL \"7bit\" 6 1))\r\nRS0005 OK\r\n")} +
          exchange("RS0006 UID FETCH 5 (UID FLAGS BODY.PEEK[HEADER.FIELDS (CONTENT-TYPE CONTENT-TRANSFER-ENCODING)] "
                   "BODY.PEEK[TEXT]<0.2097152>)",
                   "* 1 FETCH (UID 5 BODY[HEADER.FIELDS (CONTENT-TYPE CONTENT-TRANSFER-ENCODING)] {2}\r\n\r\n "
                   "BODY[TEXT]<0> {6}\r\nhello!)\r\nRS0006 OK\r\n") +
          exchange("RS0007 LOGOUT", "RS0007 OK\r\n"),
      test::loopback_identity());
  point_at(server.port());
  // The read blocks until the server has answered, so it runs on another thread and leaves this
  // one free to change the database.
  auto reply = std::async(std::launch::async, [&] { return read(); });
  // 200 ms gives the read time to get under way, yet ends before the 600 ms pause does, so the
  // delete falls inside the fetch.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  sql("DELETE FROM messages");  // a sync removed the row meanwhile
  auto r = reply.get();
  EXPECT_EQ(bj::serialize(r), R"({"ok":false,"error":"这封邮件在打开时变动了，请重新同步后再打开","code":"stale"})");
  // The script supplies the body "hello!" in full, so an empty table shows that a successful
  // download alone is not enough to store it.
  EXPECT_EQ(count("bodies"), 0);
  EXPECT_EQ(server.problems(), "");
}

TEST_F(ReadScriptedTest, NoBodyStructureMeansTheMessageIsGone) {
  // The server answers OK and even names UID 5, but with FLAGS only. The read has to judge by the
  // absent BODYSTRUCTURE, not by the command's status.
  ScriptedServer server(examined() + exchange("RS0005 UID FETCH", "* 1 FETCH (UID 5 FLAGS ())\r\nRS0005 OK\r\n") +
                            exchange("RS0006 LOGOUT", "RS0006 OK\r\n"),
                        test::loopback_identity());
  point_at(server.port());
  EXPECT_EQ(bj::serialize(read()),
            R"({"ok":false,"error":"服务器上没有这封信了（可能被挪走或删了）","code":"not_found"})");
  EXPECT_EQ(server.problems(), "");
  EXPECT_EQ(count("bodies"), 0);
}

TEST_F(ReadScriptedTest, InlineImagesWithinTheBudgets) {
  // Covers double-quoted, unquoted and single-quoted references, plus a link that reuses cid:a and
  // must be rewritten like the image.
  const std::string html =
      "<img src=\"cid:a\"><img src=cid:zero><img src='cid:big1'><img src='cid:big2'><img src=\"cid:liar\">"
      "<img src=\"cid:gone\"><img src=\"cid:after\"><a href=\"cid:a\">again</a>";
  const std::string a(400, 'A'), big1(300'000, 'B');
  // Sections follow this order: HTML 1, a 2, zero 3, big1 4, big2 5, liar 6, gone 7, after 8. The
  // last leaf, 9, repeats the Content-ID "a" with an SVG type and must not displace the PNG.
  std::string structure =
      related(html, part("image/png", "a", "8bit", 400) + part("image/png", "zero", "8bit", 0) +
                        part("image/jpeg", "big1", "8bit", 300'000) + part("image/jpeg", "big2", "8bit", 300'000) +
                        part("image/gif", "liar", "8bit", 10) + part("image/webp", "gone", "8bit", 50) +
                        part("image/png", "after", "8bit", 10) + part("image/svg+xml", "a", "8bit", 10));
  const std::string mime = "Content-Type: image/png\r\n\r\n";
  // Sections 3, 5, 8 and 9 have no exchange. The empty part is skipped, and big2 would raise the
  // 300,400 bytes already taken to 600,400. Once "gone" comes back without data the client logs
  // out, so "after" is not requested although it is only 10 bytes.
  ScriptedServer server(
      examined() +
          exchange("RS0005 UID FETCH 5 (UID FLAGS BODYSTRUCTURE)",
                   "* 1 FETCH (UID 5 BODYSTRUCTURE " + structure + ")\r\nRS0005 OK\r\n") +
          exchange(part_fetch(6, "1", 2'097'152),
                   part_reply("RS0006", "1", "Content-Type: text/html; charset=utf-8\r\n\r\n", html)) +
          exchange(part_fetch(7, "2", 400), part_reply("RS0007", "2", mime, a)) +
          exchange(part_fetch(8, "4", 300'000), part_reply("RS0008", "4", mime, big1)) +
          // big2 is over what is left of the budget; liar sends more than it said.
          exchange(part_fetch(9, "6", 10), part_reply("RS0009", "6", mime, std::string(20, 'L'))) +
          exchange(part_fetch(10, "7", 50), "RS0010 OK nothing\r\n") + exchange("RS0011 LOGOUT", "RS0011 OK\r\n"),
      test::loopback_identity());
  point_at(server.port());
  auto r = read();
  ASSERT_EQ(code_of(r), "ok") << bj::serialize(r);
  EXPECT_EQ(server.problems(), "");
  std::string uri_a = "data:image/png;base64," + base64::encode(a);
  // The part's own MIME header says image/png, yet the URI says image/jpeg: the type is taken from
  // the BODYSTRUCTURE.
  std::string uri_big1 = "data:image/jpeg;base64," + base64::encode(big1);
  // Replaced references keep their original quoting, and those without a usable image stay exactly
  // as written.
  EXPECT_EQ(r.at("html").as_string(),
            "<img src=\"" + uri_a + "\"><img src=cid:zero><img src='" + uri_big1 +
                "'><img src='cid:big2'><img src=\"cid:liar\"><img src=\"cid:gone\"><img src=\"cid:after\"><a href=\"" +
                uri_a + "\">again</a>");
  // All eight leaves are listed, including the inlined ones, the empty one and the SVG with the
  // repeated Content-ID.
  EXPECT_EQ(r.at("attachments").as_array().size(), 8u);
}

TEST_F(ReadScriptedTest, EachReferenceCountsAgainstTheSubstitutionBudget) {
  // Six references to a 300,000-byte image (a URI of 400,023 bytes each): five
  // fit in 2 MiB, the sixth does not, a later short one still does.
  std::string html;
  for (int i = 0; i < 6; ++i) html += "<img src=cid:big>";
  html += "<img src=cid:small>";
  const std::string big(300'000, 'B'), small(30, 'S');
  const std::string mime = "Content-Type: image/png\r\n\r\n";
  // The large image is fetched once, however many references point to it; repetition costs
  // substitution budget, not traffic.
  ScriptedServer server(
      examined() +
          exchange(
              "RS0005 UID FETCH 5 (UID FLAGS BODYSTRUCTURE)",
              "* 1 FETCH (UID 5 BODYSTRUCTURE " +
                  related(html, part("image/png", "big", "8bit", 300'000) + part("image/png", "small", "8bit", 30)) +
                  ")\r\nRS0005 OK\r\n") +
          exchange(part_fetch(6, "1", 2'097'152), part_reply("RS0006", "1", "Content-Type: text/html\r\n\r\n", html)) +
          exchange(part_fetch(7, "2", 300'000), part_reply("RS0007", "2", mime, big)) +
          exchange(part_fetch(8, "3", 30), part_reply("RS0008", "3", mime, small)) +
          exchange("RS0009 LOGOUT", "RS0009 OK\r\n"),
      test::loopback_identity());
  point_at(server.port());
  auto r = read();
  ASSERT_EQ(code_of(r), "ok") << bj::serialize(r);
  EXPECT_EQ(server.problems(), "");
  std::string want;
  // Each URI is a 22-character prefix plus 400,000 of base64. Five take 2,000,110 of 2,097,152,
  // leaving 97,042: too little for a sixth, ample for the small image's 62.
  for (int i = 0; i < 5; ++i) want += "<img src=data:image/png;base64," + base64::encode(big) + ">";
  want += "<img src=cid:big><img src=data:image/png;base64," + base64::encode(small) + ">";
  EXPECT_EQ(r.at("html").as_string(), want);
}

}  // namespace
}  // namespace tovix::maillib
