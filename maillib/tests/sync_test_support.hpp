#pragma once
// Shared by the synchronisation and message-action tests on scripted servers:
// a store with one account whose IMAP server is a scripted TLS peer on
// loopback, and the login exchange every command starts with.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "maillib/accounts.hpp"
#include "store_fixture.hpp"
#include "wire_test_support.hpp"

namespace tovix::maillib::test {

using testpeers::ScriptedServer;
using testpeers::Step;

// Greeting, CAPABILITY (RS0001), LOGIN (RS0002) and ID (RS0003).
inline std::vector<Step> login_steps(const std::string& caps = "IMAP4rev1 MOVE UIDPLUS IDLE") {
  auto s = testpeers::imap_hello(caps);
  s.push_back(Step::expect("RS0002 LOGIN"));
  s.push_back(Step::send("RS0002 OK in\r\n"));
  s.push_back(Step::expect("RS0003 ID"));
  s.push_back(Step::send("RS0003 OK id\r\n"));
  return s;
}

inline std::vector<Step> then(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A command line expected and its answer sent.
inline std::vector<Step> ask(const std::string& command, const std::string& answer) {
  return {Step::expect(command), Step::send(answer)};
}

// One untagged FETCH response with the header section as a literal.
inline std::string fetch_response(int seq, std::int64_t uid, const std::string& flags, const std::string& headers) {
  std::string h = headers + "\r\n\r\n";
  return "* " + std::to_string(seq) + " FETCH (UID " + std::to_string(uid) + " FLAGS (" + flags +
         ") INTERNALDATE \"05-Mar-2025 08:15:00 +0800\" BODY[HEADER.FIELDS (FROM SUBJECT MESSAGE-ID)] {" +
         std::to_string(h.size()) + "}\r\n" + h + ")\r\n";
}

class ScriptedAccountTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    tovix::maillib::testing::WireTestHooks h;
    h.is_public = tovix::maillib::testing::loopback_or_public;
    h.extra_ca_file = test_ca_file();
    h.connect_timeout = h.io_timeout = std::chrono::milliseconds(5'000);
    tovix::maillib::testing::set_wire_hooks(std::move(h));
    add_account("acc", "me@x.com");
  }
  void TearDown() override { tovix::maillib::testing::clear_wire_hooks(); }

  // Starts the server and points the account at it.
  ScriptedServer& serve(std::vector<Step> script) {
    server_ = std::make_unique<ScriptedServer>(std::move(script), loopback_identity());
    auto stmt = side().prepare("UPDATE accounts SET imap_host = '127.0.0.1', imap_port = ? WHERE id = 'acc'");
    EXPECT_TRUE(stmt && stmt->bind(1, std::int64_t(server_->port())).run());
    return *server_;
  }
  MailAccount account() { return *load_account("acc"); }
  MailAuth auth() { return {MailAuth::Kind::password, "me@x.com", "pw"}; }
  void folder_row(const std::string& name, const std::string& role, const std::string& validity, std::int64_t last_uid,
                  std::int64_t back_uid, std::int64_t total, bool done) {
    auto stmt = side().prepare(
        "INSERT OR REPLACE INTO folders (account, name, role, uidvalidity, baseline_uid, last_uid, back_uid, total, "
        "done) VALUES ('acc', ?, ?, ?, ?, ?, ?, ?, ?)");
    ASSERT_TRUE(stmt);
    auto r = stmt->bind(1, name)
                 .bind(2, role)
                 .bind(3, validity)
                 .bind(4, last_uid)
                 .bind(5, last_uid)
                 .bind(6, back_uid)
                 .bind(7, total)
                 .bind(8, done)
                 .run();
    ASSERT_TRUE(r) << r.error().text;
  }
  // uidvalidity|last_uid|back_uid|total|done of a folder row.
  std::string watermarks(const std::string& name) {
    auto stmt = side().prepare(
        "SELECT uidvalidity || '|' || last_uid || '|' || back_uid || '|' || total || '|' || done FROM folders "
        "WHERE account = 'acc' AND name = ?");
    stmt->bind(1, name);
    auto row = stmt->step();
    return row && *row ? *stmt->text(0) : "none";
  }

  std::unique_ptr<ScriptedServer> server_;
};

}  // namespace tovix::maillib::test
