#pragma once
// What the mail GUI tests share: Dovecot on loopback with a certificate of a
// test CA, reached through the wire's test hooks (the program itself refuses
// loopback and trusts only the system's roots), a password credential for it
// as the cloud hands it out, and the page's sign-in and command calls.
#include <boost/json.hpp>

#include <memory>
#include <string>

#include "dovecot/dovecot_peer.hpp"
#include "gui_probe.hpp"
#include "maillib/wire_testing.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_certs.hpp"

namespace tovix::gui {

class MailServer {
 public:
  // Dovecot started with `options` (its certificate filled in) and the hooks
  // installed; empty, with the reason in `why`, when it does not start.
  static std::unique_ptr<MailServer> start(testpeers::DovecotOptions options, std::string& why) {
    auto server = std::unique_ptr<MailServer>(new MailServer());
    auto leaf = server->ca_.issue({"localhost"}, {"127.0.0.1"});
    options.cert_pem = leaf.cert_pem;
    options.key_pem = leaf.key_pem;
    server->options_ = options;
    server->dovecot_ = testpeers::DovecotPeer::start(options, why);
    if (!server->dovecot_) return nullptr;
    maillib::testing::WireTestHooks hooks;
    hooks.is_public = maillib::testing::loopback_or_public;
    hooks.extra_ca_file = server->files_.write("ca.pem", server->ca_.cert_pem()).string();
    maillib::testing::set_wire_hooks(std::move(hooks));
    return server;
  }
  ~MailServer() { maillib::testing::clear_wire_hooks(); }

  testpeers::DovecotPeer& dovecot() { return *dovecot_; }
  const testpeers::DovecotOptions& options() const { return options_; }
  // A MailCredential of the fixture's user with `secret` as its password.
  boost::json::object credential(const std::string& secret) const {
    return boost::json::object{
        {"address", options_.user},
        {"imap", {{"host", "127.0.0.1"}, {"port", dovecot_->port()}}},
        {"smtp", {{"host", "127.0.0.1"}, {"port", 1}}},
        {"auth", {{"kind", "password"}, {"user", options_.user}, {"secret", secret}}},
    };
  }

 private:
  MailServer() = default;
  tovix::testing::TestCa ca_{"Tovix Mail GUI CA"};
  tovix::testing::TempDir files_{"tovix-gui-mail-ca"};
  testpeers::DovecotOptions options_;
  std::unique_ptr<testpeers::DovecotPeer> dovecot_;
};

// Invokes a command from the main page with {request}: {"ok": value} or {"rejected": value}.
inline boost::json::value invoke_request(AppHandle& app, const std::string& command, const std::string& request) {
  eval(app, "main",
       "window.__mail = undefined; window.__TOVIX_INTERNALS__.invoke('" + command + "', {request: " + request +
           "}).then((v) => { window.__mail = {ok: v}; }, (e) => { window.__mail = {rejected: e}; }); 0");
  boost::json::value got;
  if (!eventually([&] { return !(got = page_value(app, "window.__mail ?? null")).is_null(); }, 20s)) return "timeout";
  return got;
}

// Signs the page in with an e-mail address and password; true when the cloud said 200.
inline bool log_in(AppHandle& app, const std::string& email, const std::string& password) {
  eval(app, "main",
       R"JS(
    fetch("tovix://api.localhost/api/auth/login", {
      method: "POST", headers: { "content-type": "application/json" },
      body: JSON.stringify({ email: ")JS" +
           email + R"JS(", password: ")JS" + password + R"JS(" }),
    }).then((r) => { window.__login = r.status; }); window.__login = null; 0)JS");
  return eventually([&] { return page_value(app, "window.__login ?? null") == 200; }, 20s);
}

}  // namespace tovix::gui
