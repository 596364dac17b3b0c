#pragma once
// Test helpers: settings held in memory and a session in a temporary data folder.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "cloud/session.hpp"
#include "platform/protect.hpp"
#include "test_support/temp_dir.hpp"

namespace tovix::testing {

// The server setting in memory; `saves` counts set_server calls.
struct MemorySettings {
  std::mutex mu;
  std::string server;
  int saves = 0;
};

inline cloud::SettingsAccess settings_in(const std::filesystem::path& dir, std::shared_ptr<MemorySettings> m) {
  return cloud::SettingsAccess{
      .data_dir = dir,
      .server =
          [m] {
            std::lock_guard lk(m->mu);
            return m->server;
          },
      .set_server =
          [m](const std::string& s) {
            std::lock_guard lk(m->mu);
            m->server = s;
            ++m->saves;
          },
  };
}

inline cloud::SettingsAccess settings_in(const std::filesystem::path& dir, std::string server) {
  auto m = std::make_shared<MemorySettings>();
  m->server = std::move(server);
  return settings_in(dir, std::move(m));
}

// A data folder whose session is loaded with the protection this test links.
class SessionFolder : public ::testing::Test {
 public:
  static constexpr const char* kServer = "http://127.0.0.1:9";

 protected:
  std::shared_ptr<cloud::ApiSession> load() {
    auto s = cloud::load_session(settings_in(dir.path, kServer), platform::data_protection());
    EXPECT_TRUE(s) << s.error().message;
    return *s;
  }
  // An address of the server's origin, for responses that set cookies.
  static url::Url server() { return *url::parse(std::string(kServer) + "/api/auth/login"); }

  TempDir dir;
};

}  // namespace tovix::testing
