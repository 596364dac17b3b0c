// The chat page inside the real program: a sentence typed and sent with
// Enter gets a scripted turn from devcloud whose reply streams into the page
// through stream_open and its channel, then shows as the stored answer; files
// dropped on the chat are read in the page, go up through the app's scheme
// and are marked in the box. Then a chat holding every kind of message is drawn
// in the window, and a question of the assistant is answered on its card with
// the keyboard alone, the answers reaching devcloud through the program's bridge.
// The windows are kept as test-results/gui/chat_window.png, chat_kinds.png and chat_question.png.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "gui_probe.hpp"
#include "test_support/command_output.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;
using tovix::testing::run_shell;
namespace bj = boost::json;

// Texts of every element the selector finds, in order.
std::vector<std::string> texts_of(AppHandle& app, const std::string& selector) {
  std::vector<std::string> out;
  auto v = page_value(app, "[...document.querySelectorAll('" + selector + "')].map((e) => e.textContent)");
  if (v.is_array())
    for (const auto& t : v.as_array())
      if (t.is_string()) out.emplace_back(t.as_string());
  return out;
}

// Keys pressed on the X keyboard into the focused window, a little apart as a user types.
void press(const std::string& keys) {
  ASSERT_EQ(run_shell("xdotool key --delay 150 " + keys).status, 0) << keys;
  std::this_thread::sleep_for(300ms);
}

// A chat with a message of every kind, as the cloud stores them.
const char* kKinds = R"JSON([
  {"kind": "topic", "text": ""},
  {"author": "you", "text": "> 周五的会\n\n改到下午吧", "via": "wechat"},
  {"text": "好，改到**下午三点**。", "events": [{"text": "看日历", "at": 1700000000}], "replies": ["好的", "再早点"]},
  {"author": "you", "text": "群里有人问报价", "via": "feishu_group", "viaGroup": "装修群", "viaOrg": "星河"},
  {"author": "you", "text": "顺便订个会议室", "merged": true, "askedIn": "邮件"},
  {"author": "you", "text": "新渠道来的一句", "via": "line"},
  {"kind": "dispatch", "text": "把报价单整理好", "from": {"projectId": "p2", "chatId": "t5", "title": "报价"}},
  {"kind": "project", "text": "新开了「装修」", "projectId": "p9"},
  {"kind": "changes", "text": "改了 2 个文件"},
  {"kind": "ui_action", "text": "点了「确定」"},
  {"kind": "ui_ask", "text": "选了「下午」"},
  {"kind": "decision", "text": "批准了付款"},
  {"kind": "failed", "text": "没连上网站", "events": [{"text": "打开网站", "at": 1700000100}]},
  {"kind": "compacted", "text": "前面的对话整理好了"},
  {"kind": "topic", "text": "聊聊旅行"},
  {"kind": "digest", "text": "今天做了三件事。"},
  {"kind": "schedule", "text": "该喝水了。"},
  {"kind": "body", "text": "昨晚睡了 7 小时。"},
  {"text": "最后一句，有一个〔文件：报告/月报.pdf〕。", "replies": ["收到", "谢谢"]}
])JSON";

// Two questions: one choice with a recommended option and notes, then several.
const char* kQuestion = R"JSON([{"type": "question", "questions": [
  {"id": "where", "label": "**去哪**", "question": "周末去哪？", "choices": ["杭州 （推荐）|近", "苏州|也不远"]},
  {"id": "who", "question": "谁一起去？", "multi": true, "choices": ["我", "家人", "朋友"]}
]}])JSON";

std::string text_of(AppHandle& app, const std::string& selector) {
  auto v = page_value(app, "document.querySelector('" + selector + "')?.textContent ?? null");
  return v.is_string() ? std::string(v.as_string()) : std::string();
}

TEST(ChatGui, ASentenceSentWithEnterGetsItsReplyStreamedThenStored) {
  auto cloud = DevcloudPeer::start({"--signed-in"});
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-chat", cloud->url());
  std::string desk(cloud->get("/__dev/space").at("deskProjectId").as_string());
  cloud->post("/__dev/space/turn", bj::object{{"steps", bj::array{"查一下天气"}},
                                              {"reply", "明天晴，适合出门。"},
                                              {"pieces", bj::array{"明天晴，", "适合", "出门。"}},
                                              {"gapMs", 700}});
  const auto shot = screenshot_path("chat_window.png");

  auto checks = [&](AppHandle& app) {
    ASSERT_TRUE(eventually([&] {
      return eval(app, "main", "document.querySelector('nav[aria-label=\"地方\"]') !== null") == "true";
    })) << heading(app);
    // The assistant's own chat.
    eval(app, "main", "location.search = '?project=" + desk + "'; 0");
    ASSERT_TRUE(eventually([&] { return eval(app, "main", send_in_composer("明天天气怎样")) == "true"; }));
    EXPECT_TRUE(eventually([&] { return text_of(app, ".msg.you .msg-text") == "明天天气怎样"; }))
        << text_of(app, ".chat-page");

    // The reply comes in piece by piece through the program's stream.
    std::string live;
    EXPECT_TRUE(eventually([&] { return !(live = text_of(app, ".msg.agent.live .msg-text")).empty(); }));
    EXPECT_TRUE(live == "明天晴，" || live == "明天晴，适合") << live;
    auto streams = cloud->requests("/api/space/stream");
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams.back().at("headers").at("accept"), "text/event-stream");
    std::string path(streams.back().at("path").as_string());
    EXPECT_EQ(path.rfind("/api/space/stream?chat=t", 0), 0u) << path;
    EXPECT_TRUE(eventually([&] { return text_of(app, ".msg.agent.live .msg-text") == "明天晴，适合"; }));
    on_main<bool>([&app] { return bool(app.get_window("main")->set_focus()); });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(run_shell("import -window root " + shot.string()).status, 0);

    // Then stored, and the live text gone.
    EXPECT_TRUE(eventually([&] { return text_of(app, ".msg.agent:not(.live) .msg-text") == "明天晴，适合出门。"; }));
    EXPECT_TRUE(
        eventually([&] { return page_value(app, "document.querySelector('.msg.agent.live') === null") == true; }));

    // Files dropped on the chat go up through the program's scheme: one in a piece, one in 2 MiB parts.
    eval(app, "main", R"JS(
      window.dispatchEvent(new CustomEvent("tovix:attach", { detail: { files: [
        new File(["png"], "图.png", { type: "image/png" }),
        new File([new Uint8Array(3 * 1024 * 1024)], "大.bin"),
      ] } })); 0)JS");
    // Both go up and are stored in the chat's inbox.
    EXPECT_TRUE(eventually([&] {
      return page_value(app, "document.querySelectorAll('.composer-chips li').length") == 2;
    })) << text_of(app, ".composer-wrap");
    std::map<std::string, std::int64_t> stored;
    auto space = cloud->get("/__dev/space");
    for (const auto& f : space.at("files").as_array())
      stored[std::string(f.at("path").as_string())] = f.at("size").to_number<std::int64_t>();
    EXPECT_EQ(stored["inbox/图.png"], 3);
    EXPECT_EQ(stored["inbox/大.bin"], 3 * 1024 * 1024);
    // The next sentence carries their markers.
    ASSERT_TRUE(eventually([&] { return eval(app, "main", send_in_composer("明天天气怎样")) == "true"; }));
    std::string sent;
    EXPECT_TRUE(eventually([&] {
      auto v = page_value(app, "[...document.querySelectorAll('.msg.you .msg-text')].at(-1)?.textContent ?? null");
      sent = v.is_string() ? std::string(v.as_string()) : "";
      return sent.find("〔图片：inbox/图.png〕") != std::string::npos &&
             sent.find("〔文件：inbox/大.bin〕") != std::string::npos;
    })) << sent;
    EXPECT_EQ(heading(app), "\"Tovix\"") << "the window is still there";

    // Every kind of message drawn in the window, once the last turn is over.
    ASSERT_TRUE(eventually([&] { return cloud->get("/api/space/chat").at("busy") == false; }));
    cloud->post("/__dev/space/messages", bj::object{{"messages", *json::parse(kKinds)}});
    eval(app, "main", "location.search = '?project=" + desk + "&kinds=1'; 0");
    ASSERT_TRUE(eventually([&] { return texts_of(app, ".chat-list .row-chip").size() == 2; }))
        << text_of(app, ".chat-list");
    EXPECT_EQ(texts_of(app, ".chat-list .row-divider"),
              (std::vector<std::string>{"换了个话题", "前面的对话整理好了", "聊聊旅行"}));
    EXPECT_EQ(texts_of(app, ".chat-list .msg-quote"), std::vector<std::string>{"周五的会"});
    EXPECT_EQ(texts_of(app, ".chat-list .row-labels"),
              (std::vector<std::string>{"来自微信", "飞书群 · 装修群", "在邮件里问的并进这一轮", "line"}));
    EXPECT_EQ(texts_of(app, ".chat-list .row-chip"), (std::vector<std::string>{"收到", "谢谢"}));
    EXPECT_EQ(page_value(app, "document.querySelectorAll('.chat-list [id^=\"msg-\"]').length"), 19);
    EXPECT_EQ(page_value(app, "document.querySelector('.mascot-btn .pibo-mark')?.getBoundingClientRect().width"), 87);
    eval(app, "main", "document.querySelector('.chat-list .msg')?.scrollIntoView(); 0");
    on_main<bool>([&app] { return bool(app.get_window("main")->set_focus()); });
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(run_shell("import -window root " + screenshot_path("chat_kinds.png").string()).status, 0);

    // A question answered on its card with the X keyboard: arrows wrap and choosing moves on,
    // Space ticks, Tab walks to 确定 and Enter sends.
    cloud->post("/__dev/space", bj::object{{"needs", *json::parse(kQuestion)}});
    ASSERT_TRUE(eventually([&] { return texts_of(app, ".qcard [role=radio]").size() == 2; }))
        << text_of(app, ".chat-list");
    EXPECT_EQ(texts_of(app, ".qcard .qcard-step"), (std::vector<std::string>{"1去哪", "2谁一起去？"}));
    EXPECT_EQ(texts_of(app, ".qcard [role=radio]"), (std::vector<std::string>{"杭州推荐近", "苏州也不远"}));
    auto focused = [&] {
      auto v = page_value(app, "document.activeElement?.textContent ?? null");
      return v.is_string() ? std::string(v.as_string()) : std::string("<none>");
    };
    on_main<bool>([&app] { return bool(app.get_window("main")->set_focus()); });
    eval(app, "main", "document.querySelector('.qcard [role=radio]').focus(); 0");
    ASSERT_EQ(focused(), "杭州推荐近");
    press("Up");
    EXPECT_EQ(focused(), "苏州也不远") << "the arrows wrap around";
    press("Down Down");
    EXPECT_EQ(focused(), "苏州也不远");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(run_shell("import -window root " + screenshot_path("chat_question.png").string()).status, 0);
    press("Return");
    ASSERT_TRUE(eventually([&] { return texts_of(app, ".qcard [role=checkbox]").size() == 3; }))
        << text_of(app, ".qcard");
    eval(app, "main", "document.querySelector('.qcard [role=checkbox]').focus(); 0");
    press("space Tab space");
    for (int i = 0; i < 8 && focused() != "确定"; ++i) press("Tab");
    ASSERT_EQ(focused(), "确定");
    press("Return");
    EXPECT_TRUE(eventually([&] { return page_value(app, "document.querySelector('.qcard') === null") == true; }));
    auto answered = cloud->requests("/api/space/needs/n-set-1/answer");
    ASSERT_EQ(answered.size(), 1u) << json::write(cloud->requests());
    auto body = json::parse(std::string(answered[0].at("body").as_string()));
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, (bj::value{{"answers", {{"where", "苏州"}, {"who", "我、家人"}}}}));
  };
  EXPECT_EQ(run_checks(checks), 0);
  EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
}  // namespace tovix
