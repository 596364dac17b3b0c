#pragma once
// The stand-in cloud as a test peer: `node devcloud --port 0 [args]` started
// for one test and stopped with it, plus a small blocking client for its
// control API under /__dev/ (independent of the program's HTTP client).
#include <boost/json/value.hpp>

#include <optional>

#include <memory>
#include <string>
#include <vector>

#include "core/process.hpp"

namespace tovix::testing {

class DevcloudPeer {
 public:
  // Starts devcloud and waits for its address line; nullptr (with a gtest
  // failure recorded) when it does not come up.
  static std::unique_ptr<DevcloudPeer> start(std::vector<std::string> args = {});
  ~DevcloudPeer();

  // "http://127.0.0.1:PORT"
  const std::string& url() const { return url_; }
  int port() const { return port_; }

  // Control calls; the answer's JSON (null when it has none).
  boost::json::value get(const std::string& path);
  boost::json::value post(const std::string& path, const boost::json::value& body);
  boost::json::value del(const std::string& path, const boost::json::value& body);

  // The requests devcloud received for a path (all when empty).
  boost::json::array requests(const std::string& path = "");
  // POST /__dev/reply with the given fields.
  void reply(const boost::json::object& canned);

 private:
  DevcloudPeer() = default;
  boost::json::value call(const std::string& method, const std::string& path, const std::string& body);

  std::optional<process::Child> child_;
  int port_ = 0;
  std::string url_;
};

}  // namespace tovix::testing
