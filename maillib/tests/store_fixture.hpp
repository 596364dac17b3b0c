#pragma once
// Shared test fixture: a real mail.sqlite in a fresh temporary folder, opened
// through the JSON entry, plus a second plain connection for seeding rows the
// synchronisation would write and for checking what is on disk.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maillib/db.hpp"
#include "maillib/transport.hpp"
#include "test_support/temp_dir.hpp"

namespace tovix::maillib::testing {

namespace bj = boost::json;
namespace fs = std::filesystem;

using tovix::testing::TempDir;

// mail_call with the request text; the reply parsed.
bj::object call(std::string_view request);
bj::object call(const bj::object& request);
// The reply text as is.
std::string call_text(std::string_view request);

// Runs the tovix-mail tool on the request lines (as the given user when
// `as_nobody` and this process is root) and gives its reply lines.
std::vector<std::string> run_tool(const std::vector<std::string>& lines, bool as_nobody = false);

// One message row as the synchronisation stores it; unset texts are empty.
struct SeedMessage {
  std::string account = "a@x.com";
  std::string folder = "INBOX";
  std::int64_t uid = 0;  // 0: next free
  std::string message_id;
  std::string sender = "Someone <someone@example.com>";
  std::string from_addr = "someone@example.com";
  std::string to;
  std::string cc;
  std::string subject = "hello";
  std::int64_t at = 1'700'000'000;
  std::string flags;
  std::string snippet;
  bool junk = false;
  std::optional<std::string> body;  // a bodies row with this text
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;

  fs::path db_file() const { return dir_.path / "mail.sqlite"; }
  // A second connection to the same file (foreign keys on).
  Db& side();
  // Runs SQL on the side connection; fails the test on error.
  void sql(const char* text);
  std::int64_t count(const std::string& table_and_where);
  // Adds an account through the entry (custom servers).
  void add_account(const std::string& id, const std::string& address = "a@x.com");
  void add_folder(const std::string& account, const std::string& name, const std::string& role);
  std::int64_t add_message(const SeedMessage& m);

  TempDir dir_;
  std::optional<Db> side_;
  std::int64_t next_uid_ = 1;
};

// Restores the transport table when a test has replaced a body.
struct TransportSwap {
  MailTransport saved = mail_transport();
  ~TransportSwap() { mail_transport() = saved; }
};

// Fails the test unless the reply is a success; gives it.
bj::object expect_ok(const bj::object& reply);
// The reply's `code`, or "ok" for a success.
std::string code_of(const bj::object& reply);

}  // namespace tovix::maillib::testing
