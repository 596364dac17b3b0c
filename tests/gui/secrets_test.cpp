// Secrets never written in clear: the real program signs in with devcloud's
// e-mail code (its sign-in page asks for a QR hand-off on the way), a mail
// account is given a password through the page's mail_command and through the
// mail library's entry, the mail worker fetches an account's credential from
// the cloud, an Outlook authorisation hands its code through the program's
// window to the cloud and the worker fetches the token it gave, the page resets
// a password with an e-mail code, signs in with it and with a phone code
// through the program's bridge, then through the Apple and GitHub sign-in
// windows, a panic whose message carries them leaves crash.json, and a coding
// task from the cloud starts the coding agent, all with debug logging on.
// Afterwards the session cookies' values, the passwords, the code and the
// hand-off's id and secret appear, as they are, as UTF-16LE, percent-encoded,
// Base64 or JSON-escaped, in no log line, nothing on stderr and no file the
// program left behind (the data folder, the log folder, the home, cache and
// configuration folders of the run with WebKit's storage and caches, the
// run's own TMPDIR, its files in /dev/shm), binary files included, nor in the
// command line or environment of the program or any process it started, the
// coding agent's read while it waits for an answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <boost/json/parse.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include "acp/fake_agents.hpp"
#include "core/base64.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/panic.hpp"
#include "core/url.hpp"
#include "gui_probe.hpp"
#include "maillib/mail.hpp"
#include "signin_gui.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;
using tovix::testing::TempDir;
namespace bj = boost::json;
namespace fs = std::filesystem;

struct Secret {
  std::string what;
  std::string text;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text as UTF-16LE, as WebKit's storage and SQLite's UTF-16 pages hold it.
std::string utf16le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

std::string percent_encoded(std::string_view text, const char* hex) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Inside a JSON string: as a serialiser writes it, and with the slash and
// every code point outside ASCII escaped (the secrets keep to the BMP).
std::string json_escaped(std::string_view text, bool ascii_only) {
  std::string quoted = bj::serialize(bj::value(bj::string(text)));
  std::string inner = quoted.substr(1, quoted.size() - 2);
  if (!ascii_only) return inner;
  std::string out;
  for (std::size_t i = 0; i < inner.size();) {
    unsigned char c = inner[i];
    if (c < 0x80) {
      out += c == '/' ? std::string("\\/") : std::string(1, char(c));
      ++i;
      continue;
    }
    std::size_t len = c >= 0xE0 ? 3 : 2;
    unsigned cp = len == 3 ? (c & 0x0Fu) : (c & 0x1Fu);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(inner[i + k]) & 0x3Fu);
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", cp);
    out += buf;
    i += len;
  }
  return out;
}

// The secret's Base64 text inside a longer encoded text, at each of the three
// offsets it may start at: the groups that hold only its own bytes.
std::vector<std::string> base64_inside(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t lead = 0; lead < 3; ++lead) {
    std::size_t skip = lead == 0 ? 0 : 3 - lead;  // bytes that finish the group the secret starts in
    if (text.size() < skip + 6) continue;
    std::size_t whole = (text.size() - skip) / 3 * 3;
    out.push_back(base64::encode(text.substr(skip, whole)));
  }
  return out;
}

// Every form a secret may be stored in: as it is, UTF-16LE, percent-encoded
// (either case of hex), JSON-escaped and Base64 at any offset.
std::vector<std::string> forms_of(const std::string& text) {
  std::vector<std::string> forms = {text,
                                    utf16le(text),
                                    percent_encoded(text, "0123456789ABCDEF"),
                                    percent_encoded(text, "0123456789abcdef"),
                                    json_escaped(text, false),
                                    json_escaped(text, true)};
  for (auto& b : base64_inside(text)) forms.push_back(std::move(b));
  std::ranges::sort(forms);
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
}

std::vector<std::string> found_in(std::string_view bytes, const std::vector<Secret>& secrets) {
  std::vector<std::string> found;
  for (const auto& s : secrets)
    for (const auto& form : forms_of(s.text))
      if (bytes.find(form) != std::string_view::npos) {
        found.push_back(s.what + (form == s.text ? "" : " (encoded)"));
        break;
      }
  return found;
}

// "<file>: <secret>" for every secret found in the bytes of any file below
// `root`; a folder that cannot be read to the end is a finding too.
std::vector<std::string> findings_below(const fs::path& root, const std::vector<Secret>& secrets,
                                        std::optional<fs::file_time_type> since = {}) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) {
      found.push_back(root.string() + ": not read to the end (" + ec.message() + ")");
      break;
    }
    if (!it->is_regular_file(ec)) continue;
    if (since) {
      struct stat st {};
      if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != ::getuid() || it->last_write_time(ec) < *since) continue;
    }
    for (const auto& what : found_in(read_all(it->path()), secrets)) found.push_back(it->path().string() + ": " + what);
  }
  return found;
}

// The program and every process below it (the coding agent's, the mail
// worker's, ...): "<pid> cmdline|environ: <secret>" for what their command
// lines and environments hold, and a finding when none of them has `running`
// in its command line (the child that must be read).
std::vector<std::string> findings_in_processes(const std::vector<Secret>& secrets, std::string_view running) {
  std::vector<pid_t> tree = {::getpid()};
  std::map<pid_t, pid_t> parent;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.empty() || !std::ranges::all_of(name, ::isdigit)) continue;
    std::string stat = read_all(e.path() / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (auto [pid, ppid] : parent)
      if (ppid == tree[i]) tree.push_back(pid);
  std::vector<std::string> found;
  bool seen = false;
  for (pid_t pid : tree)
    for (const char* part : {"cmdline", "environ"}) {
      std::string bytes = read_all(fs::path("/proc") / std::to_string(pid) / part);
      if (part == std::string_view("cmdline") && bytes.find(running) != std::string::npos) seen = true;
      for (const auto& what : found_in(bytes, secrets)) found.push_back(std::to_string(pid) + " " + part + ": " + what);
    }
  if (!seen) found.push_back("no process runs " + std::string(running));
  found.push_back(std::to_string(tree.size()) + " processes");  // read, so the search means something
  return found;
}

// A fetch of the main page through the program's bridge (a POST of `body`
// unless it is null): the answer's status (0 for none, -1 for a failed
// fetch) and text.
std::pair<int, std::string> page_fetch(platform::AppHandle& app, const std::string& path,
                                       const bj::value& body = bj::object{}) {
  std::string init = "{method: 'GET', headers: {'x-tovix-client': 'linux/0'}}";
  if (!body.is_null())
    init = "{method: 'POST', headers: {'content-type': 'application/json', 'x-tovix-client': 'linux/0'}, body: " +
           json::write(bj::value(bj::serialize(body))) + "}";
  eval(app, "main",
       "window.__probe_status = null; fetch(" + json::write(bj::value("tovix://api.localhost" + path)) + ", " + init +
           ").then(async (r) => { window.__probe_text = await r.text(); window.__probe_status = r.status; },"
           " () => { window.__probe_status = -1; }); 0");
  std::string status;
  if (!eventually([&] { return (status = eval(app, "main", "window.__probe_status")) != "null"; }, 10s)) return {0, ""};
  auto text = page_value(app, "window.__probe_text ?? ''");
  return {std::atoi(status.c_str()), text.is_string() ? std::string(text.as_string()) : std::string()};
}

int page_post(platform::AppHandle& app, const std::string& path, const bj::object& body) {
  return page_fetch(app, path, body).first;
}

std::string random_hex(std::size_t n) {
  std::random_device rd;
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("0123456789abcdef"[rd() % 16]);
  return out;
}

// stderr into a file for as long as the object lives.
class StderrCapture {
 public:
  explicit StderrCapture(const fs::path& file) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

TEST(SecretsGui, NoSecretIsWrittenInClear) {
  auto cloud = DevcloudPeer::start();
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-secrets", cloud->url());
  TempDir state("tovix-gui-secrets-state");
  TempDir captured("tovix-gui-secrets-stderr");
  // The folders with-display made for the run, by the temporary folder they are in.
  const std::string temp_root = fs::temp_directory_path().string();
  // Whatever the program and its children put in a temporary folder lands here.
  TempDir tmp("tovix-gui-secrets-tmp");
  ::setenv("TMPDIR", tmp.path.c_str(), 1);
  const auto started = fs::file_time_type::clock::now() - 2s;
  ::setenv("XDG_STATE_HOME", state.path.c_str(), 1);
  ::setenv("TOVIX_LOG", "debug", 1);

  const std::string code = "246810";
  const std::string password = "mailpw-" + random_hex(24);
  // Characters that each encoding writes its own way.
  const std::string reset_password = "Reset pw/+\"&é-" + random_hex(16);
  std::vector<Secret> secrets = {
      {"the sign-in code", code}, {"the mail password", password}, {"the reset password", reset_password}};
  std::vector<std::string> in_processes;
  const std::string outlook_code = "M.C5-" + random_hex(24);
  secrets.push_back({"the Outlook authorisation code", outlook_code});
  // The coding agent, on PATH under a real agent's name: one edit outside the allowed folder to ask about.
  TempDir agent_files("tovix-gui-secrets-agent");
  {
    std::ofstream(agent_files.path / "scenario.json") << json::write(
        bj::object{{"steps", bj::array{testpeers::acp::edit("t1", "/tovix-outside/notes.txt", "改外面的文件"),
                                       testpeers::acp::permission("t1")}}});
  }
  testpeers::acp::AgentOnPath agent({(agent_files.path / "scenario.json").string()});
  // The mail credential the worker fetches once signed in (a loopback host, which
  // the program refuses before connecting: only the fetch and its handling count).
  const std::string worker_secret = "workerpw-" + random_hex(24);
  secrets.push_back({"the worker's mail credential", worker_secret});
  cloud->post(
      "/__dev/mail",
      bj::object{{"account", "test"},
                 {"accounts", bj::array{bj::object{{"id", "worker@qq.com"}}}},
                 {"credentials",
                  {{"worker@qq.com",
                    {{"address", "worker@qq.com"},
                     {"imap", {{"host", "127.0.0.1"}, {"port", 1}}},
                     {"smtp", {{"host", "127.0.0.1"}, {"port", 1}}},
                     {"auth", {{"kind", "password"}, {"user", "worker@qq.com"}, {"secret", worker_secret}}}}}}}});

  int exit_code = -1;
  {
    StderrCapture capture(captured.path / "stderr");
    // The log as the program's entry sets it up: stderr and the log file.
    log::init(true);

    auto checks = [&](platform::AppHandle& app) {
      ASSERT_TRUE(eventually([&] { return heading(app) == "\"登录或注册\""; })) << heading(app);
      // The sign-in page shows a QR code and polls for its hand-off: its id and secret.
      bj::array polls;
      ASSERT_TRUE(eventually([&] { return !(polls = cloud->requests("/api/auth/handoff/poll")).empty(); }, 20s));
      auto poll = json::parse(polls[0].at("body").as_string());
      ASSERT_TRUE(poll && poll->is_object());
      secrets.push_back({"the hand-off id", std::string(poll->at("id").as_string())});
      secrets.push_back({"the hand-off secret", std::string(poll->at("secret").as_string())});

      ASSERT_EQ(eval(app, "main", type_into("#signin-email", "test@tovix.test")), "true");
      eval(app, "main",
           "document.querySelector('.signin-agree input').click();"
           "[...document.querySelectorAll('button')].find((b) => b.textContent === '继续').click(); 0");
      ASSERT_TRUE(eventually([&] { return heading(app) == "\"看一眼邮箱\""; })) << heading(app);
      ASSERT_EQ(eval(app, "main", type_into(".code-input", code)), "true");
      ASSERT_TRUE(eventually([&] {
        return eval(app, "main", "document.querySelector('nav[aria-label=\"地方\"]') !== null") == "true";
      })) << heading(app);
      auto sessions = cloud->get("/__dev/sessions");
      ASSERT_EQ(sessions.as_array().size(), 1u);
      std::string token(sessions.as_array()[0].at("token").as_string());
      ASSERT_GE(token.size(), 16u);
      secrets.push_back({"the session token", token});
      ASSERT_TRUE(eventually([&] { return fs::exists(dir.path / "session.bin"); }, 10s));
      EXPECT_TRUE(eventually(
          [&] {
            auto all = cloud->requests();
            return std::ranges::any_of(all, [](const bj::value& r) {
              return std::string_view(r.at("path").as_string()).ends_with("/credential");
            });
          },
          20s))
          << "the worker fetched its credential";

      // An Outlook authorisation as the mail page runs it: the cloud's start,
      // the program's window led to the redirect address with the code (the
      // Microsoft host a test name that never loads), the callback back to the
      // page, the code to the cloud for a token, which the worker fetches.
      auto [start_status, start_text] = page_fetch(app, "/api/mail/oauth/microsoft/start?app=1", nullptr);
      ASSERT_EQ(start_status, 200) << start_text;
      auto started_at = json::parse(start_text);
      ASSERT_TRUE(started_at && started_at->is_object()) << start_text;
      auto start_url = url::parse(std::string(started_at->at("url").as_string()));
      ASSERT_TRUE(start_url) << start_text;
      auto oauth_state = url::query_value(*start_url, "state");
      ASSERT_TRUE(oauth_state) << start_text;
      const std::string redirect = cloud->url() + "/__dev/mail/oauth/redirect";
      eval(app, "main",
           "window.__outlook = undefined; window.__TOVIX_INTERNALS__.invoke('mail_auth', {url: " +
               json::write(bj::value("https://login.test/common/oauth2/v2.0/authorize?" +
                                     url::form_urlencode({{"redirect_uri", redirect}, {"state", *oauth_state}}))) +
               "}).then((v) => { window.__outlook = v; }, (e) => { window.__outlook = 'error:' + e; }); 0");
      ASSERT_TRUE(eventually([&] { return on_main<bool>([&app] { return app.get_window("mail-auth") != nullptr; }); }));
      eval(app, "mail-auth",
           "location.href = " +
               json::write(
                   bj::value(redirect + "?" + url::form_urlencode({{"code", outlook_code}, {"state", *oauth_state}}))) +
               "; 0");
      bj::value back;
      ASSERT_TRUE(eventually([&] { return !(back = page_value(app, "window.__outlook ?? null")).is_null(); }));
      ASSERT_TRUE(back.is_string() && back.as_string().starts_with("tovix://mail-oauth?")) << json::write(back);
      auto [finish_status, finish_text] = page_fetch(app, "/api/mail/oauth/microsoft/finish",
                                                     bj::object{{"code", outlook_code}, {"state", *oauth_state}});
      ASSERT_EQ(finish_status, 200) << finish_text;
      auto finished = json::parse(finish_text);
      ASSERT_TRUE(finished && finished->is_object()) << finish_text;
      const std::string outlook_id(finished->at("account").at("id").as_string());
      auto mail = cloud->get("/__dev/mail");
      secrets.push_back(
          {"the Outlook token", std::string(mail.at("credentials").at(outlook_id).at("auth").at("token").as_string())});
      EXPECT_NE(page_invoke(app, "main", "mail_command", R"({"request":{"cmd":"refresh","reconnected":true}})"),
                "timeout");
      EXPECT_TRUE(eventually(
          [&] { return !cloud->requests("/api/space/mail/accounts/" + outlook_id + "/credential").empty(); }, 20s))
          << "the worker fetched the Outlook token";

      // A mail account with a password, as the page's mail page would send it.
      std::string request = R"({"request":{"cmd":"account_upsert","address":"someone@qq.com",)"
                            R"("auth":{"kind":"password","user":"someone@qq.com","secret":")" +
                            password + R"("}}})";
      std::string answer = page_invoke(app, "main", "mail_command", request);
      EXPECT_NE(answer, "timeout");
      EXPECT_EQ(answer.find(password), std::string::npos) << answer;

      // The same through the mail library's entry, into the data folder's mail store.
      auto call = [](const std::string& req) { return maillib::mail_call(req, 1, maillib::never_stop); };
      std::string auth = R"("auth":{"kind":"password","user":"someone@qq.com","secret":")" + password + R"("})";
      std::vector<std::string> replies = {
          call(bj::serialize(bj::object{{"cmd", "open"}, {"dir", (dir.path / "mail").string()}})),
          call(R"({"cmd":"account_upsert","address":"someone@qq.com",)" + auth + "}"),
          call(R"({"cmd":"check_login","account":"someone@qq.com",)" + auth + "}"),
          call(R"({"cmd":"sync","account":"someone@qq.com",)" + auth + "}"),
          call(R"({"cmd":"accounts"})"),
      };
      EXPECT_EQ(replies[0], R"({"ok":true})");
      EXPECT_TRUE(replies[1].starts_with(R"({"ok":true,"account":{"id":"someone@qq.com")")) << replies[1];
      for (const auto& r : replies) EXPECT_EQ(r.find(password), std::string::npos) << r;

      // A password reset by e-mail code, a password sign-in and a phone code
      // sign-in, as the sign-in page sends them through the program's bridge.
      const std::string other = "other@tovix.test";
      EXPECT_EQ(page_post(app, "/api/auth/email/code", {{"email", other}, {"purpose", "reset"}}), 200);
      EXPECT_EQ(page_post(app, "/api/auth/reset", {{"email", other}, {"code", code}, {"password", reset_password}}),
                200);
      EXPECT_EQ(page_post(app, "/api/auth/login", {{"email", other}, {"password", reset_password}}), 200);
      EXPECT_EQ(page_post(app, "/api/auth/phone/code", {{"phone", "13900139000"}}), 200);
      EXPECT_EQ(page_post(app, "/api/auth/phone", {{"phone", "13900139000"}, {"code", code}}), 200);

      // The Apple and GitHub sign-in windows: the tickets their callbacks carry.
      const std::pair<const char*, const char*> providers[] = {{"通过 Apple 登录", "apple"},
                                                               {"用 GitHub 登录", "github"}};
      // The device link connects anew for each session: the link of a session signed out may
      // still look connected for a moment, so the coding task waits for a connection made after
      // the last sign-out.
      auto links = [&] { return cloud->requests("/api/hands").size(); };
      std::size_t links_before_last = 0;
      for (auto [button, provider] : providers) {
        const std::string label = std::string(provider) + "-auth";
        links_before_last = links();
        EXPECT_EQ(page_invoke(app, "main", "session_clear"), "\"null\"");
        // The old document shows the sign-in page too once the session is gone: wait for the
        // new one, or the window would answer a page that is being torn down.
        eval(app, "main", "window.__before_reload = true; location.reload(); 0");
        ASSERT_TRUE(eventually([&] {
          return eval(app, "main", "window.__before_reload === undefined") == "true" &&
                 heading(app) == "\"登录或注册\"";
        })) << heading(app);
        ASSERT_TRUE(open_window_by(app, button, label));
        ASSERT_TRUE(eventually([&] { return agree_shown(app, label); })) << window_url(app, label);
        eval(app, label, "document.querySelector('#agree').click(); 0");
        ASSERT_TRUE(eventually([&] { return on_desk(app); })) << heading(app);
        auto tickets = cloud->requests("/api/auth/" + std::string(provider) + "/ticket");
        ASSERT_EQ(tickets.size(), 1u);
        auto sent = json::parse(tickets[0].at("body").as_string());
        ASSERT_TRUE(sent && sent->is_object());
        secrets.push_back({std::string(provider) + "'s ticket", std::string(sent->at("ticket").as_string())});
      }

      auto later = cloud->get("/__dev/sessions");
      for (const auto& s : later.as_array())
        if (std::string t(s.at("token").as_string()); t != token) secrets.push_back({"a later session token", t});

      // A panic whose message carries them, as a failed request might write it.
      report_panic("secrets_test.cpp:1", "sign-in failed: {\"email\":\"" + other +
                                             "\",\"password\":" + json::write(bj::value(reset_password)) +
                                             "} Cookie: tovix_session=" + token + " mail pass=" + password + " code " +
                                             code);
      EXPECT_TRUE(fs::exists(dir.path / "crash.json"));

      // A coding task from the cloud: the agent asks to edit a file outside the
      // allowed folder, and while it waits for the answer its command line and
      // environment are read with the rest.
      ASSERT_TRUE(eventually(
          [&] {
            auto hands = cloud->get("/__dev/hands");
            return links() > links_before_last && hands.at("connected") == true &&
                   json::write(hands.at("hello")).find("\"code_task\"") != std::string::npos;
          },
          60s))
          << json::write(cloud->get("/__dev/hands"));
      auto task = std::async(std::launch::async, [&] {
        return cloud->post("/__dev/hands/call",
                           bj::object{{"tool", "code_task"}, {"args", bj::object{{"prompt", "改一下"}, {"cwd", "."}}}});
      });
      bj::value ask;
      EXPECT_TRUE(eventually(
          [&] {
            auto asks = cloud->get("/__dev/hands/asks");
            if (asks.as_array().empty()) return false;
            ask = asks.as_array().front();
            return true;
          },
          30s));
      // The page's reads once signed in go through the log too.
      std::this_thread::sleep_for(500ms);
      in_processes = findings_in_processes(secrets, "sdk_agent.mjs");
      ASSERT_TRUE(ask.is_object());
      EXPECT_EQ(ask.at("what"), "claude-agent-acp 要做的事：改外面的文件");
      cloud->post("/__dev/hands/answer", bj::object{{"ask", ask.at("ask")}, {"ok", false}});
      auto result = task.get();
      EXPECT_EQ(result.at("ok"), true) << json::write(result);
      EXPECT_EQ(result.at("output"), "✓ claude-agent-acp（ACP）结束：end_turn\n没批的：\n- 改外面的文件\n\n")
          << json::write(result);
    };
    // Test names for the Microsoft hosts: never the real sites.
    exit_code = run_checks(checks, [](bj::object& config) {
      config["auth"].as_object()["mailHosts"] = bj::array{"login.test", "live.test", "account.test"};
    });
    spdlog::default_logger()->flush();
  }
  EXPECT_EQ(exit_code, 0);
  ASSERT_GE(secrets.size(), 12u) << "the run ended before every secret was known";
  ASSERT_FALSE(in_processes.empty());
  EXPECT_EQ(in_processes.back().find(" processes"), in_processes.back().size() - 10) << in_processes.back();
  in_processes.pop_back();
  EXPECT_EQ(in_processes, std::vector<std::string>{});

  // The log file really was written at debug level, so its silence means something.
  std::string log_text = read_all(state.path / "tovix" / "tovix.log");
  EXPECT_NE(log_text.find("debug"), std::string::npos) << log_text;
  EXPECT_NE(log_text.find("http: POST " + cloud->url() + "/api/auth/email"), std::string::npos) << log_text;
  EXPECT_NE(read_all(captured.path / "stderr").find("session: signed in"), std::string::npos);
  ASSERT_TRUE(fs::exists(dir.path / "mail" / "mail.sqlite"));

  std::vector<fs::path> roots = {dir.path, state.path, captured.path, tmp.path};
  // with-display and scripts/with-keyring give the run throwaway home, data,
  // cache, configuration and runtime folders (WebKit's storage and caches, the
  // keyring); the user's own are never read.
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
    if (const char* d = std::getenv(name); d && std::string_view(d).starts_with(temp_root)) roots.emplace_back(d);
  for (const auto& root : roots) EXPECT_EQ(findings_below(root, secrets), std::vector<std::string>{}) << root;
  // Shared memory is the machine's: only this user's files written during the run.
  EXPECT_EQ(findings_below("/dev/shm", secrets, started), std::vector<std::string>{});
}

}  // namespace
}  // namespace tovix
