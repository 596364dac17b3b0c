/*
 * Runs a node server as a child process and talks to it over HTTP from tests. start spawns the
 * child, learns its address from the first line it prints and returns a peer that owns it until
 * destruction. get, post, del, requests and reply all end in call, which records a test failure on
 * a bad transfer or status but still returns a value.
 */
#include "test_support/devcloud_peer.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "core/json.hpp"
#include "test_support/command_output.hpp"

namespace tovix::testing {

namespace bj = boost::json;

namespace {

// libcurl may call this several times per answer, so it appends; returning less than size * n
// would abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

}  // namespace

std::unique_ptr<DevcloudPeer> DevcloudPeer::start(std::vector<std::string> args) {
  process::SpawnOptions options{.argv = {"node", TOVIX_DEVCLOUD_DIR, "--port", "0"}};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  auto child = process::Child::spawn(options);
  if (!child) {
    ADD_FAILURE() << "cannot start node: " << child.error().message();
    return nullptr;
  }
  auto out = child->take_stdout();
  std::unique_ptr<DevcloudPeer> peer(new DevcloudPeer());
  // The peer owns the child before its output is read, so the early return below also stops the
  // process through the destructor.
  peer->child_.emplace(std::move(*child));

  std::string line = read_first_line(out.get());
  std::smatch m;
  // The closing \n must match too, so a line cut off halfway is refused. A port printed as 41873
  // ends up in both url_ and port_.
  static const std::regex first_line(R"(^devcloud listening on (http://127\.0\.0\.1:(\d+))\n)");
  if (!std::regex_search(line, m, first_line)) {
    ADD_FAILURE() << "devcloud did not start; it said: " << line;
    return nullptr;
  }
  peer->url_ = m[1];
  peer->port_ = std::stoi(m[2]);
  return peer;  // devcloud prints nothing after its first line: its stdout may close
}

DevcloudPeer::~DevcloudPeer() {
  if (child_) child_->stop(std::chrono::seconds(3));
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
  // libcurl does not copy POSTFIELDS: body must live until the transfer ends. The option alone
  // would make the request a POST; CUSTOMREQUEST keeps DELETE a DELETE.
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

bj::value DevcloudPeer::post(const std::string& path, const bj::value& body) {
  return call("POST", path, json::write(body));
}

bj::value DevcloudPeer::del(const std::string& path, const bj::value& body) {
  return call("DELETE", path, json::write(body));
}

bj::array DevcloudPeer::requests(const std::string& path) {
  // path goes into the query unescaped, so the caller passes it URL-ready.
  auto v = get(path.empty() ? "/__dev/requests" : "/__dev/requests?path=" + path);
  return v.is_array() ? v.get_array() : bj::array{};
}

void DevcloudPeer::reply(const bj::object& canned) { post("/__dev/reply", canned); }

}  // namespace tovix::testing
