// The judgement queue and verdicts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/json.hpp"
#include "store_fixture.hpp"

namespace tovix::maillib {
namespace {

using namespace testing;

class JudgeTest : public StoreTest {
 protected:
  // The base set-up has to run first, because the accounts are added to the store it prepares.
  // Both tables refer to an account, so without these rows the batches would fail.
  void SetUp() override {
    StoreTest::SetUp();
    add_account("a");
    add_account("b");
  }
};

// An entry is queued if it is an object with a non-empty string as messageId and junk is not the
// boolean true. The text "yes" does not count as junk, so <m3> is queued. A repeated id keeps the
// payload stored first. Missing items, or items that are no array, count as an empty batch and not
// as an error.
TEST_F(JudgeTest, QueueKeepsTheFirstPayloadAndSkipsWhatIsNotForJudging) {
  expect_ok(call(R"({"cmd":"judge_queue","account":"a","items":[
      {"messageId":"<m1>","subject":"first","n":1},
      {"messageId":"<junk>","junk":true},
      {"messageId":""}, {"subject":"no id"}, {"messageId":5}, "text", 7, null,
      {"messageId":"<m1>","subject":"second"},
      {"junk":"yes","messageId":"<m3>"}]})"));
  EXPECT_EQ(call_text(R"({"cmd":"judge_pending","account":"a"})"),
            R"({"ok":true,"items":[{"messageId":"<m1>","subject":"first","n":1},{"junk":"yes","messageId":"<m3>"}]})");
  EXPECT_EQ(call_text(R"({"cmd":"judge_pending","account":"b"})"), R"({"ok":true,"items":[]})");
  EXPECT_EQ(call_text(R"({"cmd":"judge_queue","account":"a"})"), R"({"ok":true})");
  EXPECT_EQ(call_text(R"({"cmd":"judge_queue","account":"a","items":{"messageId":"x"}})"), R"({"ok":true})");
  EXPECT_EQ(count("judge_queue"), 2);
}

TEST_F(JudgeTest, PendingGivesAtMostTwelveAndDropsBrokenPayloads) {
  bj::array items;
  for (int i = 0; i < 20; ++i) items.push_back(bj::object{{"messageId", fmt::format("<{}>", i)}});
  bj::object req{{"cmd", "judge_queue"}, {"account", "a"}, {"items", items}};
  expect_ok(call(req));
  // One answer holds at most 12 of the 20 entries.
  EXPECT_EQ(expect_ok(call(R"({"cmd":"judge_pending","account":"a"})")).at("items").as_array().size(), 12u);

  // Written straight into the table, because judge_queue would not accept such payloads. Text that
  // is not JSON is left out of the answer, while [1,2] is valid JSON and is passed through
  // although it is no object.
  sql("DELETE FROM judge_queue; INSERT INTO judge_queue VALUES ('a', '<x>', 'not json'), ('a', '<y>', '[1,2]'),"
      "('a', '<z>', '{\"messageId\":\"<z>\"}')");
  EXPECT_EQ(call_text(R"({"cmd":"judge_pending","account":"a"})"),
            R"({"ok":true,"items":[[1,2],{"messageId":"<z>"}]})");
  EXPECT_EQ(count("judge_queue"), 3);  // offering does not take them out
}

// Saving a verdict also deletes the queue entry with the same id, so <m1> is gone afterwards and
// <m2> still waits. An id that was not queued is stored all the same.
TEST_F(JudgeTest, SaveStoresVerdictsAndTakesThemOutOfTheQueue) {
  expect_ok(call(R"({"cmd":"judge_queue","account":"a","items":[{"messageId":"<m1>"},{"messageId":"<m2>"}]})"));
  expect_ok(call(R"({"cmd":"judge_save","account":"a","items":[
      {"messageId":"<m1>","important":true,"gist":"要回"},
      "not an object",
      {"messageId":"<m3>","important":"yes","gist":5}]})"));
  EXPECT_EQ(count("verdicts"), 3);
  // Unlike queueing, saving does not skip an entry that is no object: it is stored under an empty
  // id with default values.
  EXPECT_EQ(count("verdicts WHERE message_id = '' AND important = 0 AND gist = ''"), 1);
  // Values of the wrong type fall back to the defaults: "yes" is not the boolean true, and 5 is
  // not text.
  EXPECT_EQ(count("verdicts WHERE message_id = '<m3>' AND important = 0 AND gist = ''"), 1);
  // A newer verdict replaces the older one.
  expect_ok(
      call(R"({"cmd":"judge_save","account":"a","items":[{"messageId":"<m1>","important":false,"gist":"算了"}]})"));
  EXPECT_EQ(count("verdicts WHERE message_id = '<m1>' AND important = 0 AND gist = '算了'"), 1);
  EXPECT_EQ(call_text(R"({"cmd":"judge_pending","account":"a"})"), R"({"ok":true,"items":[{"messageId":"<m2>"}]})");
  EXPECT_EQ(call_text(R"({"cmd":"judge_save","account":"a"})"), R"({"ok":true})");
  EXPECT_EQ(count("verdicts"), 3);
}

// A batch is stored as a whole or not at all. A missing account fails just like an unknown one, on
// the foreign key.
TEST_F(JudgeTest, AnUnknownAccountFailsTheWholeBatch) {
  expect_ok(call(R"({"cmd":"judge_queue","account":"a","items":[{"messageId":"<keep>"}]})"));
  for (const char* req : {
           R"({"cmd":"judge_queue","account":"ghost","items":[{"messageId":"<1>"},{"messageId":"<2>"}]})",
           R"({"cmd":"judge_queue","items":[{"messageId":"<1>"}]})",
           R"({"cmd":"judge_save","account":"ghost","items":[{"messageId":"<keep>","important":true,"gist":"g"}]})",
       }) {
    EXPECT_EQ(call_text(req), R"({"ok":false,"error":"本地邮件库出错：FOREIGN KEY constraint failed","code":"store"})")
        << req;
  }
  EXPECT_EQ(count("judge_queue"), 1);
  // Neither the verdict nor the removal from the queue took effect, so <keep> still waits.
  EXPECT_EQ(count("verdicts"), 0);
  // The failed batches left no transaction open behind them.
  expect_ok(call(R"({"cmd":"judge_save","account":"a","items":[{"messageId":"<keep>","important":true,"gist":"g"}]})"));
  EXPECT_EQ(count("judge_queue"), 0);
}

// The account in the request does not narrow the answer: verdicts and waiting entries of both
// accounts are listed, each with its account. Pending entries show just the id, not the payload. A
// verdict saved without "important" reads as false.
TEST_F(JudgeTest, JudgementsListEveryAccount) {
  expect_ok(call(R"({"cmd":"judge_queue","account":"a","items":[{"messageId":"<qa>"}]})"));
  expect_ok(call(R"({"cmd":"judge_queue","account":"b","items":[{"messageId":"<qb>"}]})"));
  expect_ok(call(R"({"cmd":"judge_save","account":"a","items":[{"messageId":"<va>","important":true,"gist":"ga"}]})"));
  expect_ok(call(R"({"cmd":"judge_save","account":"b","items":[{"messageId":"<vb>","gist":"gb"}]})"));
  EXPECT_EQ(call_text(R"({"cmd":"judgements","account":"a"})"),
            R"({"ok":true,"items":[{"account":"a","messageId":"<va>","important":true,"gist":"ga"},)"
            R"({"account":"b","messageId":"<vb>","important":false,"gist":"gb"}],)"
            R"("pending":[{"account":"a","messageId":"<qa>"},{"account":"b","messageId":"<qb>"}]})");
}

}  // namespace
}  // namespace tovix::maillib
