// The hello message, the link's address and close rules, and the hand-state
// commands and event.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "core/json.hpp"
#include "core/utf8.hpp"
#include "core/version.hpp"
#include "link/device_link.hpp"
#include "link/link_commands.hpp"
#include "link/link_hello.hpp"
#include "platform/sim.hpp"
#include "test_support/temp_dir.hpp"

namespace tovix::link {
namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using tovix::testing::TempDir;

void write(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::vector<std::string> keys(const bj::object& o) {
  std::vector<std::string> out;
  for (const auto& kv : o) out.emplace_back(kv.key());
  return out;
}

std::vector<std::string> tool_names(const bj::array& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.emplace_back(t.at("name").as_string());
  return out;
}

TEST(Hello, KeysInOrderAndNoSkillsKeyWithoutSkills) {
  handlib::Hand h;
  h.device = "lnx-0123456789abcdef";
  h.name = "box";
  auto hello = build_hello_message(h, {});
  EXPECT_EQ(keys(hello),
            (std::vector<std::string>{"type", "device", "name", "kind", "tools", "caps", "status", "build"}));
  EXPECT_EQ(json::write(hello.at("caps")), R"(["shot","file"])");
  EXPECT_EQ(json::write(hello.at("status")), R"({"accessibility":true,"screenRecording":true,"driver":"AT-SPI2"})");
  EXPECT_EQ(hello.at("kind"), "linux");
  EXPECT_EQ(hello.at("build").as_string(), kBuildId);
}

TEST(Hello, ToolsInOrderWithApprovalOffForToolsThatWrite) {
  handlib::Hand h;
  HelloSources sources;
  sources.screen_tools = [] { return bj::array{bj::object{{"name", "screen_look"}, {"readonly", true}}}; };
  bool mail_on = false;
  sources.mail_tools = [&mail_on]() -> std::optional<bj::array> {
    if (!mail_on) return std::nullopt;
    return bj::array{bj::object{{"name", "mail_search"}}};
  };
  auto tools = hello_tools(h, sources);
  auto local = handlib::hand_tool_list(h);
  auto names = tool_names(tools);
  ASSERT_EQ(names.size(), local.size() + 2);
  EXPECT_EQ(names[local.size()], "screen_look");
  EXPECT_EQ(names.back(), "open_page");
  for (std::size_t i = 0; i < local.size(); ++i) {
    const auto& given = local[i].as_object();
    const auto& sent = tools[i].as_object();
    const bj::value* ro = given.if_contains("readonly");
    if (ro && *ro == true) {
      EXPECT_EQ(sent, given) << names[i];
    } else {
      // Added at the end when it was missing, every other key as it was.
      EXPECT_EQ(keys(sent).back(), "approval") << names[i];
      EXPECT_EQ(sent.at("approval"), false);
      EXPECT_EQ(sent.size(), given.size() + (given.contains("approval") ? 0 : 1));
    }
  }
  EXPECT_EQ(tools[local.size()].as_object(), (bj::object{{"name", "screen_look"}, {"readonly", true}}));
  EXPECT_EQ(keys(open_page_tool()), (std::vector<std::string>{"name", "approval", "description", "parameters"}));
  EXPECT_EQ(json::write(open_page_tool().at("parameters")),
            R"({"type":"object","properties":{"url":{"type":"string"}},"required":["url"]})");

  mail_on = true;
  EXPECT_EQ(tool_names(hello_tools(h, sources)).back(), "mail_search");
}

// The hand's name table, which decides at once that a call names no tool of
// this computer, and the tool list of the hello agree: every local tool the
// hello offers is in the table, and a name the hello does not offer is not.
TEST(Hello, TheToolNameTableAgreesWithTheHellosToolList) {
  for (bool coder : {false, true}) {
    handlib::Hand h;
    if (coder) h.print_agent_argv = std::vector<std::string>{"codex", "exec"};
    auto names = tool_names(hello_tools(h, {}));
    for (const auto& name : names) {
      if (name == "open_page") continue;  // the runner's own tool
      EXPECT_TRUE(handlib::hand_offers_tool(h, name)) << name << " coder " << coder;
    }
    for (const auto& d : handlib::hand_tool_list(h))
      EXPECT_TRUE(handlib::hand_offers_tool(h, d.at("name").as_string())) << d.at("name") << " coder " << coder;
    std::vector<std::string> others = {"", "noop", "Read_file", "read_file ", "screen_look", "mail_search"};
    if (!coder) others.emplace_back("code_task");
    for (const auto& name : others) {
      EXPECT_FALSE(handlib::hand_offers_tool(h, name)) << name << " coder " << coder;
      EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
    }
    std::size_t offered = 0;
    for (const auto& name : names) offered += handlib::hand_offers_tool(h, name);
    EXPECT_EQ(offered, handlib::hand_tool_list(h).size()) << "coder " << coder;
  }
}

TEST(Hello, SkillsAreReadInListingOrderNormalisedCutAndCounted) {
  TempDir dir;
  fs::path skills = dir.path / "skills";
  for (int i = 0; i < 31; ++i) write(skills / fmt::format("s{:02}", i) / "SKILL.md", fmt::format("skill {}", i));
  auto many = read_skills({skills});
  EXPECT_EQ(many.size(), 30u);

  fs::path few = dir.path / "few";
  std::string long_text;
  for (int i = 0; i < 50'000; ++i) long_text += "文字x";  // 150,000 characters, 350,000 bytes
  write(few / "long" / "SKILL.md", long_text);
  write(few / "ends" / "SKILL.md", "a\r\nb\rc\n\r\n");
  write(few / "latin1" / "SKILL.md", "caf\xe9");
  write(few / "empty-folder" / "other.md", "x");
  write(few / "a-file", "not a folder");
  auto got = read_skills({few});
  std::map<std::string, std::string> by_name;
  for (const auto& e : got) {
    EXPECT_EQ(keys(e.as_object()), (std::vector<std::string>{"name", "text"}));
    by_name[std::string(e.at("name").as_string())] = std::string(e.at("text").as_string());
  }
  EXPECT_EQ(by_name.size(), 2u);
  EXPECT_EQ(utf8::count(by_name["long"]), 100'000u);
  EXPECT_EQ(by_name["long"], std::string(utf8::first(long_text, 100'000)));
  EXPECT_EQ(by_name["ends"], "a\nb\nc\n\n");

  EXPECT_EQ(read_skills({dir.path / "missing"}).size(), 0u);
}

TEST(Hello, DisplayNameFallsBackWhenTheHostNameIsUnusable) {
  EXPECT_EQ(device_display_name_from("studio"), "studio");
  EXPECT_EQ(device_display_name_from(""), "Linux 电脑");
  EXPECT_EQ(device_display_name_from("bad\xff"), "Linux 电脑");
  EXPECT_EQ(device_display_name_from(std::nullopt), "Linux 电脑");
}

TEST(LinkRules, AddressesFromTheServerSetting) {
  EXPECT_EQ(hands_address("https://tovix.example"), "wss://tovix.example/api/hands");
  EXPECT_EQ(hands_address("http://127.0.0.1:8080"), "ws://127.0.0.1:8080/api/hands");
  struct Case {
    std::string address;
    bool secure;
    std::string host;
    int port;
    std::string target;
  };
  for (const auto& c : std::vector<Case>{{"wss://tovix.example/api/hands", true, "tovix.example", 443, "/api/hands"},
                                         {"ws://127.0.0.1:8080/api/hands", false, "127.0.0.1", 8080, "/api/hands"},
                                         {"ws://[::1]:9/x/api/hands?a=1", false, "[::1]", 9, "/x/api/hands?a=1"}}) {
    auto a = parse_link_address(c.address);
    ASSERT_TRUE(a) << c.address;
    EXPECT_EQ(a->secure, c.secure);
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->port, c.port);
    EXPECT_EQ(a->target, c.target);
  }
  for (const char* bad : {"/api/hands", "ftp://h/api/hands", "wss://", "not a url/api/hands"})
    EXPECT_FALSE(parse_link_address(bad)) << bad;
}

TEST(LinkRules, BackoffAndReconnectSentence) {
  Backoff b(std::chrono::seconds(2), std::chrono::seconds(60));
  std::vector<long> waits;
  for (int i = 0; i < 8; ++i) waits.push_back(long(std::chrono::duration_cast<std::chrono::seconds>(b.take()).count()));
  EXPECT_EQ(waits, (std::vector<long>{2, 4, 8, 16, 32, 60, 60, 60}));
  b.reset();
  EXPECT_EQ(b.take(), std::chrono::seconds(2));
  EXPECT_EQ(reconnect_detail("断了", std::chrono::milliseconds(2999)), "断了，2 秒后重连");
  EXPECT_EQ(reconnect_detail("断了", std::chrono::milliseconds(500)), "断了，0 秒后重连");
}

TEST(HandStateCommands, RecordAndDeviceAsThePageReadsThem) {
  auto app = std::make_shared<platform::sim::SimApp>();
  for (const char* label : {"main", "tray"}) {
    platform::WindowOptions o;
    o.label = label;
    ASSERT_TRUE(app->build_window(o));
  }
  HandStateRecord record(app_hand_state_sink(*app));
  EXPECT_EQ(json::write(hand_state_command(record)),
            R"({"status":"","detail":"","prefix":"","root":"","device":"","account":"","activity":"","coder":""})");
  record.update([](HandState& s) {
    s.status = LinkStatus::online;
    s.prefix = "p";
  });
  ASSERT_EQ(app->events.size(), 2u);  // a broadcast to every window
  for (const auto& e : app->events) {
    EXPECT_EQ(e.event, "hand-state");
    EXPECT_EQ(e.payload, hand_state_command(record));
  }
  EXPECT_EQ(hand_device_command(""), bj::value(bj::string("")));
  EXPECT_EQ(hand_device_command("lnx-1"), bj::value("lnx-1"));
}

}  // namespace
}  // namespace tovix::link
