// Folder discovery: which listed folder gets which role, what discovery
// writes (and never rewrites), and the order in which role folders are read.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "sync/sync.hpp"
#include "sync_test_support.hpp"

namespace tovix::maillib {
namespace {

using namespace test;

// The untagged LIST responses of a LIST answer, one per line.
std::vector<UntaggedResponse> list_answer(const std::vector<std::string>& lines) {
  // Each string stands for one response: kind LIST, a single part holding the line, and an empty
  // second member in that part.
  std::vector<UntaggedResponse> out;
  for (const auto& l : lines) out.push_back({"LIST", {{l, std::nullopt}}});
  return out;
}

// Applies every role rule on its own, so one folder may show up here under two roles. Keeping a
// folder to a single role is left to discovery, which DiscoveryTest covers.
std::map<std::string, std::string> roles_of(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> out;
  auto folders = listed_folders(list_answer(lines));
  EXPECT_TRUE(folders);
  for (const auto& rule : role_rules())
    if (auto name = match_folder_role(*folders, rule.special_use, rule.names)) out[std::string(rule.role)] = *name;
  return out;
}

TEST(FolderRoles, SpecialUseWinsOverNamesAndNamesMatchWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::map<std::string, std::string> want;
  };
  // The wanted map is complete: a role left out of it must have matched nothing. In the second
  // case "INBOX/Sent" is passed over because only a whole name counts, which leaves "SENT MAIL" to
  // take the role.
  const std::vector<Case> cases = {
      {"flag beats an earlier name",
       {R"(() "/" "Sent")", R"((\Sent) "/" "Sent Messages")"},
       {{"sent", "Sent Messages"}}},
      {"names in any case, whole names only",
       {R"(() "/" "INBOX/Sent")", R"(() "/" "SENT MAIL")", R"(() "/" "Archives")", R"(() "/" "Spam")"},
       {{"sent", "SENT MAIL"}, {"archive", "Archives"}, {"junk", "Spam"}}},
      {"[Gmail] names",
       {R"((\HasNoChildren) "/" "[Gmail]/Sent Mail")", R"(() "/" "Deleted Items")"},
       {{"sent", "[Gmail]/Sent Mail"}, {"trash", "Deleted Items"}}},
      {"modified UTF-7 recognised, wire name kept",
       {R"(() "/" "&V4NXPpCuTvY-")", R"(() "/" "&XfJT0ZAB-")", R"(() "/" "&XfJSIJZk-")"},
       {{"junk", "&V4NXPpCuTvY-"}, {"sent", "&XfJT0ZAB-"}, {"trash", "&XfJSIJZk-"}}},
      {"\\Noselect folders are passed over",
       {R"((\Noselect \Trash) "/" "Bin")", R"(() "/" "Deleted Items")"},
       {{"trash", "Deleted Items"}}},
      {"flags compare without case; a quoted name with escapes",
       {R"((\ARCHIVE) "/" "My \"Old\" Mail")", R"((\junk) "/" "Back\\Slash")"},
       {{"archive", R"(My "Old" Mail)"}, {"junk", R"(Back\Slash)"}}},
      {"too short responses are skipped", {R"(() "/")", R"(() "/" "Trash")"}, {{"trash", "Trash"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(roles_of(c.lines), c.want) << c.name;
}

class DiscoveryTest : public ScriptedAccountTest {
 protected:
  // Writes the account's folder rows in insertion order, then the probe version, as in
  // "INBOX=inbox;v2". Ordering by rowid lets the tests see which row was added first.
  std::string rows() {
    std::string out;
    auto stmt = side().prepare("SELECT name, role FROM folders WHERE account = 'acc' ORDER BY rowid");
    while (*stmt->step()) out += *stmt->text(0) + "=" + *stmt->text(1) + ";";
    // The subquery inside COALESCE yields a row even when the probe table has none for the
    // account, so "v0" means that no probe was recorded.
    auto probe = side().prepare("SELECT COALESCE((SELECT v FROM folder_probe WHERE account = 'acc'), 0)");
    (void)probe->step();
    return out + "v" + std::to_string(*probe->int64(0));
  }
  // Runs one discovery over a fresh session. Login uses tags RS0001 to RS0003, so LIST has to
  // arrive as RS0004, and the answer passed in must complete that tag.
  MailStatus discover(const std::string& answer) {
    auto& srv = serve(then(login_steps(), ask("RS0004 LIST \"\" \"*\"", answer)));
    auto s = open_account_session(account(), auth());
    EXPECT_TRUE(s);
    auto r = discover_folders(*s, "acc");
    // Joining first lets the script run to its end, so that problems() covers all of its steps.
    srv.join();
    EXPECT_EQ(srv.problems(), "");
    return r;
  }
};

TEST_F(DiscoveryTest, AddsWhatIsMissingAndNeverReassigns) {
  // A folder that wins two roles keeps the first; the second goes to nobody.
  ASSERT_TRUE(
      discover("* LIST (\\Junk) \"/\" \"Trash\"\r\n* LIST () \"/\" \"Deleted Items\"\r\n"
               "* LIST () \"/\" \"INBOX\"\r\nRS0004 OK\r\n"));
  // INBOX is stored first although the server listed it last. "Trash" wins junk by its flag and
  // trash by its name; it keeps junk, and trash is left empty instead of falling back to "Deleted
  // Items".
  EXPECT_EQ(rows(), "INBOX=inbox;Trash=junk;v2");

  // Again, with the role folders renamed on the server: nothing moves.
  ASSERT_TRUE(discover("* LIST (\\Junk) \"/\" \"Spam\"\r\n* LIST (\\Sent) \"/\" \"Sent\"\r\nRS0004 OK\r\n"));
  // Junk stays on "Trash" even though the server now flags "Spam". Sent had no folder yet, so it
  // is added behind the existing rows.
  EXPECT_EQ(rows(), "INBOX=inbox;Trash=junk;Sent=sent;v2");
}

TEST_F(DiscoveryTest, RefusedOrFailedList) {
  // NO: INBOX and the probe are still recorded.
  ASSERT_TRUE(discover("RS0004 NO [UNAVAILABLE] later\r\n"));
  EXPECT_EQ(rows(), "INBOX=inbox;v2");
  // Both tables are emptied so that the second half shows what BAD itself writes, without rows
  // left over from the NO answer.
  sql("DELETE FROM folders");
  sql("DELETE FROM folder_probe");
  // BAD: nothing written, the next sync tries again.
  auto bad = discover("RS0004 BAD what\r\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(rows(), "v0");
}

TEST_F(DiscoveryTest, RoleFoldersAreReadInboxFirst) {
  // The rows go in out of order, so the result can't come from insertion order. INBOX leads and
  // the others follow by role (archive, junk, sent), not by name, which would put Junk before Old.
  // "Other" has a role that isn't read, so it is missing.
  for (auto [name, role] :
       {std::pair{"Sent", "sent"}, {"Junk", "junk"}, {"Old", "archive"}, {"INBOX", "inbox"}, {"Other", "notes"}})
    add_folder("acc", name, role);
  auto states = load_folder_states("acc");
  ASSERT_TRUE(states);
  std::string order;
  for (const auto& f : *states) order += f.name + ",";
  EXPECT_EQ(order, "INBOX,Old,Junk,Sent,");
}

}  // namespace
}  // namespace tovix::maillib
