/*
 * Opens a separate window for provider sign-in, account linking and GitHub authorization, and
 * turns the callback address it ends on into a command's reply. Each command checks its start
 * address, describes the window as an AuthFlow and waits in open_auth_window. The window is built
 * through post_main, and its navigation handler lets a page load, refuses it or recognises the
 * callback. The outcome passes through a slot that sends once into a channel the waiting coroutine
 * reads, and auth_reply maps it to a JSON value or an error.
 */
#include "cloud/auth_flow.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdlib>

#include "core/runtime.hpp"

namespace tovix::cloud {

namespace asio = boost::asio;
namespace bj = boost::json;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMainLabel = "main";
constexpr double kWidth = 480, kHeight = 720;

// A missing section, a missing key or a value of another type gives an empty string. For the
// domains read this way, empty means that no provider page matches.
std::string config_text(const bj::value& config, std::string_view section, std::string_view key) {
  const auto* o = config.if_object();
  const auto* s = o ? o->if_contains(section) : nullptr;
  const auto* v = s && s->is_object() ? s->get_object().if_contains(key) : nullptr;
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

bool http_or_https(const url::Url& u) { return u.scheme == "http" || u.scheme == "https"; }

std::string_view without_trailing_slashes(std::string_view server) {
  while (server.ends_with('/')) server.remove_suffix(1);
  return server;
}

Result<url::Url> server_address(std::string_view server, std::string_view path) {
  auto parsed = url::parse(fmt::format("{}{}", without_trailing_slashes(server), path));
  if (!parsed) return fail("input", "服务器地址不对");
  return parsed;
}

struct ProviderValues {
  std::string_view label;
  std::string_view login_title;
  std::string_view link_title;
  std::string_view start_path;     // the sign-in and linking address's path
  std::string_view callback_path;  // the service's page that forwards to the callback
  std::string_view callback_name;  // tovix://NAME
};

// The two tables are static, so the reference returned stays valid until the program ends.
// provider_flow relies on this when it captures one in a window's navigation rule.
const ProviderValues& values_of(Provider p) {
  static const ProviderValues apple{kAppleAuthLabel,         "通过 Apple 登录",          "关联 Apple 账号",
                                    "/api/auth/apple/start", "/api/auth/apple/callback", "apple"};
  static const ProviderValues github{
      kGithubAuthLabel, "用 GitHub 登录", "关联 GitHub", "/api/auth/github", "/api/auth/github/callback", "github"};
  return p == Provider::apple ? apple : github;
}

// Two kinds of page may load: those of the provider's domain, and the start and callback pages on
// the very server the flow began at. Other pages of that server are refused, and the query is not
// compared.
bool provider_nav_allowed(const url::Url& u, const url::Url& start, std::string_view domain,
                          const ProviderValues& values) {
  if (is_provider_page(u, domain)) return true;
  return text_before_path(u) == text_before_path(start) &&
         (u.path == values.start_path || u.path == values.callback_path);
}

// The start address is copied into both the flow and its navigation rule, and the domain is
// captured by value, because the window can call the rule after this function and its arguments
// are gone.
AuthFlow provider_flow(Provider provider, std::string title, url::Url start, std::string result_key,
                       const AuthDomains& domains) {
  const auto& values = values_of(provider);
  std::string domain = provider == Provider::apple ? domains.apple : domains.github;
  return AuthFlow{
      .label = std::string(values.label),
      .title = std::move(title),
      .start = start,
      .result_key = std::move(result_key),
      .is_callback = [name = std::string(values.callback_name)](const url::Url& u) { return is_app_callback(u, name); },
      .nav_allowed = [start, domain,
                      &values](const url::Url& u) { return provider_nav_allowed(u, start, domain, values); },
  };
}

std::string_view caller_failure(bool linking) {
  return linking ? "只有 Tovix 主界面能关联" : "只有 Tovix 主界面能登录";
}

}  // namespace

AuthDomains auth_domains(const platform::AppContext& context) {
  return {.apple = config_text(context.config, "auth", "appleDomain"),
          .github = config_text(context.config, "auth", "githubDomain")};
}

fs::path auth_web_dir(std::string_view identifier) {
  fs::path base;
  // Relative or empty values are ignored, so the variables are used only when they hold an
  // absolute path. HOME=/home/u with the identifier "app" gives /home/u/.cache/app/auth-web.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
    base = cache;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = fs::path(home) / ".cache";
  } else {
    std::error_code ec;
    // The overload with an error code does not throw; a failed lookup falls back to /tmp.
    base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    return base / "auth-web";
  }
  return base / identifier / "auth-web";
}

// A callback comes in two forms: the app's own scheme with the name as host, or an http or https
// address on the app's host with the name as its whole path. The query is not looked at, since it
// carries the result.
bool is_app_callback(const url::Url& u, std::string_view name) {
  if (u.scheme == platform::kAppScheme) return u.host && *u.host == name;
  return http_or_https(u) && u.host == platform::kAppHost && u.path == fmt::format("/{}", name);
}

// Accepts https without an explicit port, on the domain itself or a subdomain. For "example.com",
// "login.example.com" passes because the character before the suffix, at 17 - 11 - 1 = 5, is a
// dot; "badexample.com" has 'd' at index 2 and fails. The size test keeps that index in range, and
// an empty domain matches nothing.
bool is_provider_page(const url::Url& u, std::string_view domain) {
  if (u.scheme != "https" || u.port || !u.host || domain.empty()) return false;
  const std::string& host = *u.host;
  return host == domain ||
         (host.size() > domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
}

std::string text_before_path(const url::Url& u) {
  std::string out = u.scheme + ":";
  if (!u.host) return out;
  out += "//";
  if (!u.username.empty() || !u.password.empty()) {
    out += u.username;
    if (!u.password.empty()) out += ":" + u.password;
    out += "@";
  }
  out += *u.host;
  if (u.port) out += fmt::format(":{}", *u.port);
  return out;
}

bool apple_nav_allowed(const url::Url& u, const url::Url& start, std::string_view apple_domain) {
  return provider_nav_allowed(u, start, apple_domain, values_of(Provider::apple));
}

bool github_nav_allowed(const url::Url& u, const url::Url& start, std::string_view github_domain) {
  return provider_nav_allowed(u, start, github_domain, values_of(Provider::github));
}

// The redirect page is matched by server and path but not by query, because the provider adds its
// answer there. Without a redirect only the provider's own pages may load.
bool github_auth_nav_allowed(const url::Url& u, const std::optional<url::Url>& redirect,
                             std::string_view github_domain) {
  if (is_provider_page(u, github_domain)) return true;
  return redirect && text_before_path(u) == text_before_path(*redirect) && u.path == redirect->path;
}

Result<url::Url> sign_in_start(std::string_view server, std::string_view path,
                               const std::vector<std::pair<std::string, std::string>>& optional_pairs) {
  auto start = TOVIX_TRY(server_address(server, path));
  std::vector<std::pair<std::string, std::string>> pairs{{"app", "1"}};
  // Pairs with an empty value are left out, so callers can pass an absent referral or invite as it
  // is. With the path "/api/auth/github" and ref "abc" the query becomes "app=1&ref=abc".
  for (const auto& p : optional_pairs)
    if (!p.second.empty()) pairs.push_back(p);
  std::string added = url::form_urlencode(pairs);
  // A query already in the address is kept in front of the added pairs.
  start.query = start.query && !start.query->empty() ? *start.query + "&" + added : added;
  return start;
}

Result<url::Url> link_start(std::string_view server, std::string_view link_path, std::string_view start_path) {
  auto start = TOVIX_TRY(server_address(server, link_path));
  // The comparison uses the parsed path, so a link path for another route is refused, and so is a
  // server address that has a path of its own. The "bind" parameter must be present.
  if (start.path != start_path || !url::query_value(start, "bind")) return fail("input", "关联地址不对");
  return start;
}

Result<url::Url> github_authorize_start(std::string_view address, std::string_view github_domain) {
  auto start = url::parse(address);
  if (!start) return fail("input", "授权地址不对");
  // An empty configured domain refuses every address, so authorization works only where the domain
  // is set.
  if (start->scheme != "https" || start->host != github_domain || start->port || github_domain.empty() ||
      start->path != "/login/oauth/authorize")
    return fail("input", "只开 GitHub 的授权页");
  return start;
}

void deliver_auth_callback(AuthCallbackSlot& slot, AuthOutcome outcome) {
  // Taking the sender out under the lock makes the first outcome win; later calls find it empty
  // and do nothing. It also runs while the lock is held, so a sender must not come back to the
  // same slot.
  slot.sender.with_lock([&](std::function<void(AuthOutcome)>& sender) {
    if (auto send = std::exchange(sender, nullptr)) send(std::move(outcome));
  });
}

Result<std::shared_ptr<platform::Window>> build_auth_window(platform::AppHandle& app, const AuthFlow& flow,
                                                            std::shared_ptr<AuthCallbackSlot> slot) {
  // An older window of this label ends first; its own callback tells its call.
  if (auto older = app.get_window(flow.label)) (void)older->destroy();

  // The window this flow built, filled in once it exists: the close request
  // is aimed at it, never at a newer window of the same label.
  auto built = std::make_shared<std::weak_ptr<platform::Window>>();
  platform::WindowOptions options{
      .label = flow.label,
      .page = flow.start.href(),
      .foreign = true,
      .title = flow.title,
      .width = kWidth,
      .height = kHeight,
      .visible = true,
  };
  options.private_session = true;
  options.centred = true;
  if (app.get_window(kMainLabel)) options.owner = std::string(kMainLabel);
  // Returning true lets the page load. An address that cannot be parsed is refused.
  options.on_navigation = [slot, built, is_callback = flow.is_callback,
                           nav_allowed = flow.nav_allowed](const std::string& target) {
    auto u = url::parse(target);
    if (!u) return false;
    // The callback test comes before nav_allowed because the callback is never loaded as a page.
    // The outcome is delivered before the window is destroyed, so the empty outcome from
    // on_destroyed then finds the sender already used.
    if (is_callback(*u)) {
      // The address carries a ticket: it goes to the command and nowhere else.
      deliver_auth_callback(*slot, std::optional<std::string>(u->href()));
      // Never destroyed from inside its own navigation handler.
      post_main([built] {
        if (auto w = built->lock()) (void)w->destroy();
      });
      return false;
    }
    return nav_allowed(*u);
  };
  options.on_new_window = [](const std::string&) {};  // refused: nothing opens anywhere
  // When the window goes away without a callback, for example because the user closed it, the
  // waiting call gets an empty outcome, which auth_reply turns into null.
  options.on_destroyed = [slot] { deliver_auth_callback(*slot, std::optional<std::string>()); };
  auto window = app.build_window(std::move(options));
  if (!window) return std::unexpected(window.error());
  *built = *window;
  return window;
}

// The app is captured by reference in the posted task, so it must outlive that task. The flow is
// taken by value because the coroutine is suspended while the window is open.
asio::awaitable<AuthOutcome> open_auth_window(platform::AppHandle& app, AuthFlow flow) {
  using Answer = asio::experimental::concurrent_channel<void(boost::system::error_code, AuthOutcome)>;
  // Room for one outcome lets try_send succeed even when it comes before the coroutine has begun
  // to receive. The concurrent kind is needed because sender and receiver may be on different
  // threads.
  auto answer = std::make_shared<Answer>(co_await asio::this_coro::executor, 1);
  auto slot = std::make_shared<AuthCallbackSlot>();
  // The slot refers to the channel without owning it: a window that outlives
  // its call sends to nobody.
  slot->sender.with_lock([&](std::function<void(AuthOutcome)>& sender) {
    sender = [weak = std::weak_ptr<Answer>(answer)](AuthOutcome outcome) {
      if (auto a = weak.lock()) a->try_send(boost::system::error_code{}, std::move(outcome));
    };
  });
  post_main([&app, flow = std::move(flow), slot] {
    auto window = build_auth_window(app, flow, slot);
    if (!window) {
      spdlog::warn("the {} window was not built: {}", flow.label, window.error().message);
      // A window that was never built cannot report its own end, so the error goes through the
      // slot; without it the coroutine would wait on.
      deliver_auth_callback(*slot, std::unexpected(window.error()));
    }
  });
  // as_tuple returns the error code as a value where a plain await would throw. A receive that
  // fails, such as a cancelled one, is treated like a closed window.
  auto [ec, outcome] = co_await answer->async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return std::optional<std::string>();
  co_return std::move(outcome);
}

// Without a result key the whole callback address is the reply. With the key "ticket", a callback
// ending in "?ticket=abc" replies "abc", and one ending in "?error=denied" fails with code
// "provider" and the text "denied". The result is looked up before the error, and a callback with
// neither gives null.
Result<bj::value> auth_reply(const AuthOutcome& outcome, const std::optional<std::string>& result_key) {
  if (!outcome) return fail("window", outcome.error().message);
  if (!*outcome) return bj::value(nullptr);
  const std::string& callback = **outcome;
  if (!result_key) return bj::value(callback);
  auto u = url::parse(callback);
  if (!u) return bj::value(nullptr);
  if (auto value = url::query_value(*u, *result_key)) return bj::value(*value);
  if (auto error = url::query_value(*u, "error")) return fail("provider", *error);
  return bj::value(nullptr);
}

// Only a command from the main window may start a sign-in. The invite is passed on for Apple
// alone.
asio::awaitable<Result<bj::value>> provider_login(AuthCommandContext context, Provider provider, std::string referral,
                                                  std::string invite) {
  if (context.window != kMainLabel) co_return fail("caller", std::string(caller_failure(false)));
  const auto& values = values_of(provider);
  std::vector<std::pair<std::string, std::string>> pairs{{"ref", std::move(referral)}};
  if (provider == Provider::apple) pairs.emplace_back("invite", std::move(invite));
  TOVIX_CO_TRY(auto start, sign_in_start(context.server, values.start_path, pairs));
  auto flow = provider_flow(provider, std::string(values.login_title), std::move(start), "ticket", context.domains);
  // Copied first, because the flow is moved into the call in the same expression that uses the
  // key.
  auto key = flow.result_key;
  co_return auth_reply(co_await open_auth_window(*context.app, std::move(flow)), key);
}

// Works like provider_login, but the caller supplies the server path, which link_start checks
// against the provider's start path, and the reply is the callback's "link" value.
asio::awaitable<Result<bj::value>> provider_link(AuthCommandContext context, Provider provider, std::string path) {
  if (context.window != kMainLabel) co_return fail("caller", std::string(caller_failure(true)));
  const auto& values = values_of(provider);
  TOVIX_CO_TRY(auto start, link_start(context.server, path, values.start_path));
  auto flow = provider_flow(provider, std::string(values.link_title), std::move(start), "link", context.domains);
  auto key = flow.result_key;
  co_return auth_reply(co_await open_auth_window(*context.app, std::move(flow)), key);
}

asio::awaitable<Result<bj::value>> github_auth(AuthCommandContext context, std::string address) {
  TOVIX_CO_TRY(auto start, github_authorize_start(address, context.domains.github));
  std::optional<url::Url> redirect;
  // The redirect address is read out of the authorization address itself. If it is absent or
  // cannot be parsed, the flow still runs, but only GitHub's own pages may load.
  if (auto value = url::query_value(start, "redirect_uri"))
    if (auto parsed = url::parse(*value)) redirect = std::move(*parsed);
  // The label is the one GitHub sign-in uses, so starting either flow ends a window the other has
  // open, and that earlier call replies null.
  AuthFlow flow{
      .label = std::string(kGithubAuthLabel),
      .title = "用 GitHub 授权",
      .start = start,
      .result_key = std::nullopt,
      .is_callback = [](const url::Url& u) { return is_app_callback(u, "github-repo"); },
      .nav_allowed = [redirect, domain = context.domains.github](
                         const url::Url& u) { return github_auth_nav_allowed(u, redirect, domain); },
  };
  co_return auth_reply(co_await open_auth_window(*context.app, std::move(flow)), std::nullopt);
}

}  // namespace tovix::cloud
