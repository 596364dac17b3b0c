#pragma once
// The fake coding agents beside this folder's scripts: their command lines,
// the steps of a scenario for the library-based one, the record files they
// write, and one of them on PATH under a real agent's name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "test_support/temp_dir.hpp"

namespace tovix::testpeers::acp {

namespace bj = boost::json;
namespace fs = std::filesystem;

inline fs::path peers_dir() { return TOVIX_ACP_AGENTS_DIR; }

// The lines of a record file, each parsed.
inline std::vector<bj::value> read_record(const fs::path& file) {
  std::vector<bj::value> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (auto v = json::parse(line)) out.push_back(std::move(*v));
  return out;
}

// The command line of a fake agent playing the scenario; the scenario file is
// written into `dir`.
inline std::vector<std::string> agent_argv(const fs::path& dir, std::string_view script, const bj::object& scenario) {
  if (!fs::exists(peers_dir() / "node_modules/@agentclientprotocol/sdk"))
    ADD_FAILURE() << "the fake agents' packages are missing: run scripts/bootstrap";
  fs::path file = dir / (std::string(script) + ".scenario.json");
  std::ofstream(file) << json::write(scenario);
  return {"node", (peers_dir() / script).string(), file.string()};
}
inline std::vector<std::string> sdk_agent(const fs::path& dir, const bj::object& scenario) {
  return agent_argv(dir, "sdk_agent.mjs", scenario);
}
inline std::vector<std::string> raw_agent(const fs::path& dir, const bj::object& scenario) {
  return agent_argv(dir, "raw_agent.mjs", scenario);
}

// Scenario steps of the library-based agent: one session/update each.
inline bj::object update_step(bj::object update) { return {{"update", std::move(update)}}; }
inline bj::object chunk(std::string_view text) {
  return update_step(
      {{"sessionUpdate", "agent_message_chunk"}, {"content", bj::object{{"type", "text"}, {"text", text}}}});
}
inline bj::object tool_call(std::string_view id, std::string_view kind, bj::array paths, std::string_view title = "") {
  bj::array locations;
  for (auto& p : paths) locations.push_back(bj::object{{"path", p}});
  return update_step({{"sessionUpdate", "tool_call"},
                      {"toolCallId", id},
                      {"title", title},
                      {"kind", kind},
                      {"status", "pending"},
                      {"locations", std::move(locations)}});
}

inline bj::object edit(std::string_view id, const fs::path& path, std::string_view title) {
  return tool_call(id, "edit", {path.string()}, title);
}
// A permission request for a tool call, with allow once / always / reject once.
inline bj::object permission(std::string_view id) {
  bj::array options{bj::object{{"optionId", "allow"}, {"name", "Allow"}, {"kind", "allow_once"}},
                    bj::object{{"optionId", "always"}, {"name", "Always"}, {"kind", "allow_always"}},
                    bj::object{{"optionId", "reject"}, {"name", "Reject"}, {"kind", "reject_once"}}};
  return {{"permission", bj::object{{"toolCall", bj::object{{"toolCallId", id}}}, {"options", options}}}};
}

// PATH with a folder in front that holds the library-based fake agent under
// the name of a real ACP agent; `args` come before the caller's.
struct AgentOnPath {
  testing::TempDir bin;
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  explicit AgentOnPath(const std::vector<std::string>& args = {}) {
    fs::path script = bin.path / "claude-agent-acp";
    std::ofstream out(script);
    out << "#!/bin/sh\nexec node '" << (peers_dir() / "sdk_agent.mjs").string() << "'";
    for (const auto& a : args) out << " '" << a << "'";
    out << " \"$@\"\n";
    out.close();
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("PATH", (bin.path.string() + ":" + old_path).c_str(), 1);
  }
  ~AgentOnPath() { ::setenv("PATH", old_path.c_str(), 1); }
};

}  // namespace tovix::testpeers::acp
