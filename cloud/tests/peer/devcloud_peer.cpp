#include "devcloud_peer.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "core/json.hpp"

extern char** environ;

namespace tovix::testing {

namespace bj = boost::json;

namespace {

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

}  // namespace

std::unique_ptr<DevcloudPeer> DevcloudPeer::start(std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) {
    ADD_FAILURE() << "pipe failed";
    return nullptr;
  }
  std::vector<std::string> argv_text = {"node", TOVIX_DEVCLOUD_DIR, "--port", "0"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    ADD_FAILURE() << "cannot start node: " << strerror(rc);
    return nullptr;
  }

  std::unique_ptr<DevcloudPeer> peer(new DevcloudPeer());
  peer->pid_ = pid;
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[256];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, std::size_t(n));
  }
  close(out[0]);  // devcloud prints nothing after its first line
  std::smatch m;
  static const std::regex first_line(R"(^devcloud listening on (http://127\.0\.0\.1:(\d+))\n)");
  if (!std::regex_search(line, m, first_line)) {
    ADD_FAILURE() << "devcloud did not start; it said: " << line;
    return nullptr;
  }
  peer->url_ = m[1];
  peer->port_ = std::stoi(m[2]);
  return peer;
}

DevcloudPeer::~DevcloudPeer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  for (int i = 0; i < 60; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

bj::value DevcloudPeer::call(const std::string& method, const std::string& path, const std::string& body) {
  CURL* e = curl_easy_init();
  std::string answer;
  std::string address = url_ + path;
  curl_easy_setopt(e, CURLOPT_URL, address.c_str());
  curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &answer);
  if (!body.empty()) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.c_str());
  }
  CURLcode rc = curl_easy_perform(e);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(e);
  EXPECT_EQ(rc, CURLE_OK) << method << " " << path;
  EXPECT_EQ(status, 200) << method << " " << path << ": " << answer;
  auto parsed = json::parse(answer);
  return parsed ? *parsed : bj::value(nullptr);
}

bj::value DevcloudPeer::get(const std::string& path) { return call("GET", path, ""); }

bj::value DevcloudPeer::post(const std::string& path, const bj::value& body) { return call("POST", path, json::write(body)); }

bj::value DevcloudPeer::del(const std::string& path, const bj::value& body) { return call("DELETE", path, json::write(body)); }

bj::array DevcloudPeer::requests(const std::string& path) {
  auto v = get(path.empty() ? "/__dev/requests" : "/__dev/requests?path=" + path);
  return v.is_array() ? v.get_array() : bj::array{};
}

void DevcloudPeer::reply(const bj::object& canned) { post("/__dev/reply", canned); }

}  // namespace tovix::testing
