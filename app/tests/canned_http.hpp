#pragma once
// A local HTTP peer for the app tests: every connection gets one canned
// answer, then is closed (or held open without more bytes until the peer
// goes); and a cloud session pointed at a given server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud/session.hpp"
#include "platform/protect.hpp"

namespace tovix::testing {

namespace fs = std::filesystem;

// Answers every connection with one canned response, then closes it, or
// keeps it open without sending more until the peer is destroyed.
class CannedHttp {
 public:
  explicit CannedHttp(std::string response, bool stall = false) : response_(std::move(response)), stall_(stall) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~CannedHttp() {
    {
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> request_lines() {
    std::lock_guard lk(mu_);
    return lines_;
  }

 private:
  void serve() {
    for (;;) {
      {
        std::lock_guard lk(mu_);
        if (stop_) return;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        auto n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, std::size_t(n));
      }
      {
        std::lock_guard lk(mu_);
        lines_.push_back(head.substr(0, head.find("\r\n")));
      }
      (void)::send(c, response_.data(), response_.size(), MSG_NOSIGNAL);
      if (stall_) {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [this] { return stop_; });
      }
      ::close(c);
    }
  }

  std::string response_;
  bool stall_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::vector<std::string> lines_;
};

inline std::string http_answer(int status, std::string_view type, std::string_view body, std::size_t length = 0) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + std::string(type) +
         "\r\nContent-Length: " + std::to_string(length ? length : body.size()) + "\r\n\r\n" + std::string(body);
}

inline std::shared_ptr<cloud::ApiSession> session_for(const fs::path& dir, std::string server) {
  cloud::SettingsAccess access{
      .data_dir = dir, .server = [server] { return server; }, .set_server = [](const std::string&) {}};
  auto s = cloud::load_session(access, platform::data_protection());
  EXPECT_TRUE(s);
  return *s;
}

}  // namespace tovix::testing
