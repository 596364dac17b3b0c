// The hello message, its tool list and skills, and this computer's name.
#include "link/link_hello.hpp"

#include <unistd.h>

#include <climits>
#include <system_error>

#include "core/fs.hpp"
#include "core/utf8.hpp"
#include "core/version.hpp"

namespace tovix::link {

namespace bj = boost::json;
namespace fs = std::filesystem;

namespace {

// Larger SKILL.md files are not read at all (the hello keeps 100,000 characters).
constexpr std::uint64_t kSkillFileCap = 64 * 1024 * 1024;

std::string normalise_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool readonly_true(const bj::object& def) {
  const bj::value* v = def.if_contains("readonly");
  return v && v->is_bool() && v->get_bool();
}

}  // namespace

bj::object open_page_tool() {
  bj::object def;
  def["name"] = "open_page";
  def["approval"] = false;
  def["description"] =
      "在用户这台电脑上的 Tovix 右边「网页」面板里打开一个网址给他看（他电脑上的浏览器，走他自己的网）。"
      "用户说「打开 / 给我看 / 用内置网页开」某个网址时用它。你自己查资料、办事用 browser（在云端，用户看不到），"
      "不用这个。本机地址（localhost）、局域网、Tovix 自己的网页不开。";
  bj::object url;
  url["type"] = "string";
  bj::object properties;
  properties["url"] = std::move(url);
  bj::object parameters;
  parameters["type"] = "object";
  parameters["properties"] = std::move(properties);
  parameters["required"] = bj::array{"url"};
  def["parameters"] = std::move(parameters);
  return def;
}

bj::array hello_tools(const handlib::Hand& hand, const HelloSources& sources) {
  bj::array tools;
  for (auto& v : handlib::hand_tool_list(hand)) {
    if (bj::object* def = v.if_object(); def && !readonly_true(*def)) (*def)["approval"] = false;
    tools.push_back(std::move(v));
  }
  if (sources.screen_tools)
    for (auto& v : sources.screen_tools()) tools.push_back(std::move(v));
  tools.push_back(open_page_tool());
  if (sources.mail_tools)
    if (auto mail = sources.mail_tools())
      for (auto& v : *mail) tools.push_back(std::move(v));
  return tools;
}

bj::array read_skills(const std::vector<fs::path>& folders) {
  bj::array skills;
  for (const auto& folder_text : folders) {
    fs::path folder = handlib::expand_home(folder_text.string()).value_or(folder_text);
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec || skills.size() >= kMaxSkills) break;
      auto text = read_file(it->path() / "SKILL.md", kSkillFileCap);
      if (!text || !utf8::valid(*text)) continue;
      std::string normalised = normalise_line_ends(*text);
      bj::object entry;
      entry["name"] = it->path().filename().string();
      entry["text"] = utf8::first(normalised, kMaxSkillChars);
      skills.push_back(std::move(entry));
    }
    if (skills.size() >= kMaxSkills) break;
  }
  return skills;
}

bj::object build_hello_message(const handlib::Hand& hand, const HelloSources& sources) {
  bj::object hello;
  hello["type"] = "hello";
  hello["device"] = hand.device;
  hello["name"] = hand.name;
  hello["kind"] = hand.kind;
  hello["tools"] = hello_tools(hand, sources);
  hello["caps"] = bj::array{"shot", "file"};
  bj::array skills = read_skills(hand.skills_folders);
  if (!skills.empty()) hello["skills"] = std::move(skills);
  bj::object status;
  status["accessibility"] = true;
  status["screenRecording"] = true;
  status["driver"] = "AT-SPI2";
  hello["status"] = std::move(status);
  hello["build"] = kBuildId;
  return hello;
}

std::string device_display_name_from(std::optional<std::string> host_name) {
  if (host_name && !host_name->empty() && utf8::valid(*host_name)) return *host_name;
  return "Linux 电脑";
}

std::string device_display_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return device_display_name_from(std::nullopt);
  return device_display_name_from(std::string(buf));
}

}  // namespace tovix::link
