// The chat page inside the real program: a sentence typed and sent with
// Enter gets a scripted turn from devcloud whose reply streams into the page
// through stream_open and its channel, then shows as the stored answer; files
// dropped on the chat are read in the page, go up through the app's scheme
// and are marked in the box. The window is kept as test-results/gui/chat_window.png.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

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

std::string text_of(AppHandle& app, const std::string& selector) {
  auto v = page_value(app, "document.querySelector('" + selector + "')?.textContent ?? null");
  return v.is_string() ? std::string(v.as_string()) : std::string();
}

// Types into the composer as a user's input arrives, then presses Enter in it.
const char* kTypeAndEnter = R"JS(
  (() => {
    const box = document.querySelector('textarea[aria-label="输入框"]');
    if (!location.search.includes('project=') || !box || box.disabled) return false;
    box.focus();
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, '明天天气怎样');
    box.dispatchEvent(new Event('input', { bubbles: true }));
    box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    return true;
  })())JS";

TEST(ChatGui, ASentenceSentWithEnterGetsItsReplyStreamedThenStored) {
  auto cloud = DevcloudPeer::start({"--signed-in"});
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-chat", cloud->url());
  std::string desk(cloud->get("/__dev/space").at("deskProjectId").as_string());
  cloud->post("/__dev/space/turn", bj::object{{"steps", bj::array{"查一下天气"}},
                                              {"reply", "明天晴，适合出门。"},
                                              {"pieces", bj::array{"明天晴，", "适合", "出门。"}},
                                              {"gapMs", 700}});
  const auto out = std::filesystem::path(TOVIX_SOURCE_DIR) / "test-results" / "gui";
  std::filesystem::create_directories(out);
  const auto shot = out / "chat_window.png";
  std::filesystem::remove(shot);

  auto checks = [&](AppHandle& app) {
    ASSERT_TRUE(eventually([&] {
      return eval(app, "main", "document.querySelector('nav[aria-label=\"地方\"]') !== null") == "true";
    })) << heading(app);
    // The assistant's own chat.
    eval(app, "main", "location.search = '?project=" + desk + "'; 0");
    ASSERT_TRUE(eventually([&] { return eval(app, "main", kTypeAndEnter) == "true"; }));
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
    ASSERT_TRUE(eventually([&] { return eval(app, "main", kTypeAndEnter) == "true"; }));
    std::string sent;
    EXPECT_TRUE(eventually([&] {
      auto v = page_value(app, "[...document.querySelectorAll('.msg.you .msg-text')].at(-1)?.textContent ?? null");
      sent = v.is_string() ? std::string(v.as_string()) : "";
      return sent.find("〔图片：inbox/图.png〕") != std::string::npos &&
             sent.find("〔文件：inbox/大.bin〕") != std::string::npos;
    })) << sent;
    EXPECT_EQ(heading(app), "\"Tovix\"") << "the window is still there";
  };
  EXPECT_EQ(run_checks(checks), 0);
  EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
}  // namespace tovix
