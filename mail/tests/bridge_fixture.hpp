#pragma once
// A mail record on a private runtime with the real mail library in a
// temporary folder, the simulated key store, and a cloud session whose server
// answers nothing (127.0.0.1:1), so that any cloud request fails at once
// with a network error. Every request the bridge hands to the library is
// kept in `sent`.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "cloud/session.hpp"
#include "core/runtime.hpp"
#include "mail/record.hpp"
#include "maillib/mail.hpp"
#include "platform/credentials_sim.hpp"
#include "platform/protect.hpp"
#include "test_support/temp_dir.hpp"

namespace tovix::mail::testing {

namespace bj = boost::json;

class BridgeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::sim::reset_credentials();
    make_record(server_);
  }
  void TearDown() override { platform::sim::reset_credentials(); }

  // A fresh record (a restart) on the same folders.
  void make_record(const std::string& server) {
    cloud::SettingsAccess access{
        .data_dir = dir.path, .server = [server] { return server; }, .set_server = [](const std::string&) {}};
    auto s = cloud::load_session(access, platform::data_protection());
    ASSERT_TRUE(s);
    session = *s;
    forget_sent();
    mail = std::make_unique<MailRecord>();
    mail->folder = dir.path / "mail";
    mail->session = session;
    mail->pool = &rt.blocking();
    mail->call = [this](std::string_view request) {
      {
        std::lock_guard lk(mu_);
        sent_.push_back(bj::parse(request).as_object());
      }
      return maillib::mail_call(request, 0, maillib::never_stop);
    };
  }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(rt.executor(), std::move(task), boost::asio::use_future).get();
  }

  // The session cookie as the cloud would set it.
  void sign_in(const std::string& token) {
    auto origin = url::parse(server_ + "/");
    session->store->store_response_cookies({"tovix_session=" + token}, *origin);
  }
  // The record's state, locked to the end of the statement that asks for it:
  // tests set it up and look at it between runs, and hand it to the routines
  // that run under the caller's lock. Fails when something else holds it.
  AsyncGuarded<LocalMailState>::Locked locked_state() {
    auto held = mail->state.try_lock();
    if (!held) throw std::logic_error("mail_state is held");
    return std::move(*held);
  }

  // Signed in with the owner already confirmed under this token (in `state`,
  // when the test holds the lock).
  void confirmed(LocalMailState& state, const std::string& token, const std::string& owner = "server\nslug") {
    sign_in(token);
    state.owner = owner;
    state.token = token;
  }
  void confirmed(const std::string& token, const std::string& owner = "server\nslug") {
    confirmed(*locked_state(), token, owner);
  }

  std::vector<bj::object> sent() {
    std::lock_guard lk(mu_);
    return sent_;
  }
  // The `cmd` of every request the library received, in order.
  std::vector<std::string> sent_cmds() {
    std::vector<std::string> out;
    for (const auto& r : sent()) out.emplace_back(r.at("cmd").as_string());
    return out;
  }
  void forget_sent() {
    std::lock_guard lk(mu_);
    sent_.clear();
  }

  tovix::testing::TempDir dir;
  Runtime rt{2};
  std::shared_ptr<cloud::ApiSession> session;
  std::unique_ptr<MailRecord> mail;
  std::string server_ = "http://127.0.0.1:1";  // set before SetUp() for a real peer

 private:
  std::mutex mu_;
  std::vector<bj::object> sent_;
};

}  // namespace tovix::mail::testing
