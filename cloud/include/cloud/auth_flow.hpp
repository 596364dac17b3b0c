#pragma once
// Sign-in windows: provider sign-in, account linking and repository
// authorisation, each in a small private browser window that ends the moment
// its page navigates to the program's callback address. That address is never
// loaded: its text goes back to the waiting command and the window closes.
// Closing the window by hand ends the flow without a result.
//
// The tests of addresses (callbacks, allowlists, start checks) are pure
// functions; the window itself is built on the main thread, and the command
// waits on a one-shot slot without holding a runtime thread.
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/guarded.hpp"
#include "core/url.hpp"
#include "platform/app.hpp"

namespace tovix::cloud {

inline constexpr std::string_view kAppleAuthLabel = "apple-auth";
inline constexpr std::string_view kGithubAuthLabel = "github-auth";

// The providers' root domains (host names), from the application context's
// configuration ("auth": {"appleDomain", "githubDomain"}), which the build
// fills from TOVIX_APPLE_DOMAIN and TOVIX_GITHUB_DOMAIN.
struct AuthDomains {
  std::string apple;
  std::string github;
};
AuthDomains auth_domains(const platform::AppContext& context);

// The browser data folder named for the sign-in windows:
// $XDG_CACHE_HOME/IDENTIFIER/auth-web (~/.cache when unset, the
// temporary folder without a home). Not created: the windows' sessions are
// ephemeral and keep nothing on disk.
std::filesystem::path auth_web_dir(std::string_view identifier);

// ---- addresses ----

// The program's callback `name` ("apple", "github", "github-repo"):
// tovix://NAME (any path and query), or http(s) on the app's host with the
// path exactly "/NAME". Ports are not looked at.
bool is_app_callback(const url::Url& u, std::string_view name);
// https, no explicit port, and the host `domain` or one of its subdomains.
bool is_provider_page(const url::Url& u, std::string_view domain);
// Scheme, user info, host and port: the text of a URL up to its path.
std::string text_before_path(const url::Url& u);

// The Apple and GitHub windows' allowlists: the provider's pages, or on the
// start address's scheme, host and port one of the service's two paths.
bool apple_nav_allowed(const url::Url& u, const url::Url& start, std::string_view apple_domain);
bool github_nav_allowed(const url::Url& u, const url::Url& start, std::string_view github_domain);
// The repository window's: GitHub's pages, or the redirect address's scheme,
// host, port and path with any query.
bool github_auth_nav_allowed(const url::Url& u, const std::optional<url::Url>& redirect,
                             std::string_view github_domain);

// Start addresses. `server` is the server setting (trailing "/" dropped here).
// A sign-in address: server + `path` with "app=1" and each pair whose value is
// not empty appended, form-encoded. Fails with "服务器地址不对".
Result<url::Url> sign_in_start(std::string_view server, std::string_view path,
                               const std::vector<std::pair<std::string, std::string>>& optional_pairs);
// A linking address: server + `link_path`, whose path must be exactly
// `start_path` and whose query must hold a "bind" pair; opened as parsed.
// Fails with "服务器地址不对" or "关联地址不对".
Result<url::Url> link_start(std::string_view server, std::string_view link_path, std::string_view start_path);
// GitHub's authorisation page itself: https, the GitHub domain exactly, no
// port, path "/login/oauth/authorize". Fails with "授权地址不对" (no URL) or
// "只开 GitHub 的授权页".
Result<url::Url> github_authorize_start(std::string_view address, std::string_view github_domain);

// ---- the window ----

// The outcome of one window: the callback address, none when the window went
// without one, or the error text of its build.
using AuthOutcome = Result<std::optional<std::string>>;

struct AuthFlow {
  std::string label;
  std::string title;
  url::Url start;
  // The query name whose value is the result; none: the whole address is.
  std::optional<std::string> result_key;
  std::function<bool(const url::Url&)> is_callback;
  std::function<bool(const url::Url&)> nav_allowed;  // the start (or redirect) address bound in
};

// The one-shot slot between a window and its waiting command. The first
// delivery takes the sender out under the lock and sends; later ones find
// it empty and drop their value.
struct AuthCallbackSlot {
  Guarded<std::function<void(AuthOutcome)>> sender;
};
void deliver_auth_callback(AuthCallbackSlot& slot, AuthOutcome outcome);

// Main thread: destroys an older window of the flow's label (its call then
// gets none), builds the window (480 × 720, centred, private, owned by "main"
// when it exists) and shows it. A callback navigation delivers the address,
// is refused and posts the window's destruction; its destruction delivers none.
Result<std::shared_ptr<platform::Window>> build_auth_window(platform::AppHandle& app, const AuthFlow& flow,
                                                            std::shared_ptr<AuthCallbackSlot> slot);

// Runs one window from start to end: builds it on the main thread and waits,
// without a time-out, for its outcome.
boost::asio::awaitable<AuthOutcome> open_auth_window(platform::AppHandle& app, AuthFlow flow);

// The command's reply for an outcome: none gives null; with a result key the
// key's value (an "error" beside it disregarded), else the "error" value as
// the failure, else null; without a key the whole callback address.
Result<boost::json::value> auth_reply(const AuthOutcome& outcome, const std::optional<std::string>& result_key);

// ---- the commands ----

// What a command needs besides its arguments.
struct AuthCommandContext {
  platform::AppHandle* app;
  std::string window;  // the calling window's label
  std::string server;  // the server setting
  AuthDomains domains;
};

enum class Provider { apple, github };

// apple_login (referral, invite) and github_login (referral; no invite).
boost::asio::awaitable<Result<boost::json::value>> provider_login(AuthCommandContext context, Provider provider,
                                                                  std::string referral, std::string invite);
// apple_link and github_link (path).
boost::asio::awaitable<Result<boost::json::value>> provider_link(AuthCommandContext context, Provider provider,
                                                                 std::string path);
// github_auth (url): any window may call it; the reply is the whole callback address.
boost::asio::awaitable<Result<boost::json::value>> github_auth(AuthCommandContext context, std::string address);

}  // namespace tovix::cloud
