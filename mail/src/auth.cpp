#include "mail/auth.hpp"

#include <algorithm>

#include "cloud/auth_flow.hpp"

namespace tovix::mail {

namespace bj = boost::json;

namespace {

constexpr std::string_view kAuthorizePath = "/common/oauth2/v2.0/authorize";

bool is_https_without_port(const url::Url& u) { return u.scheme == "https" && !u.port && u.host; }

}  // namespace

MailAuthHosts mail_auth_hosts(const platform::AppContext& context) {
  MailAuthHosts hosts;
  const auto* config = context.config.if_object();
  const auto* auth = config ? config->if_contains("auth") : nullptr;
  const auto* listed = auth && auth->is_object() ? auth->get_object().if_contains("mailHosts") : nullptr;
  if (!listed || !listed->is_array()) return hosts;
  const auto& names = listed->get_array();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!names[i].is_string() || names[i].get_string().empty()) continue;
    std::string name(names[i].get_string());
    if (i == 0)
      hosts.sign_in = std::move(name);
    else
      hosts.pages.push_back(std::move(name));
  }
  return hosts;
}

Result<url::Url> mail_authorize_start(std::string_view address, const MailAuthHosts& hosts) {
  auto start = url::parse(address);
  if (!start) return fail("input", "授权地址不对");
  if (!is_https_without_port(*start) || hosts.sign_in.empty() || *start->host != hosts.sign_in ||
      start->path != kAuthorizePath)
    return fail("input", "只开 Outlook 的授权页");
  return start;
}

std::optional<url::Url> mail_redirect_address(const url::Url& start) {
  auto value = url::query_value(start, "redirect_uri");
  if (!value) return std::nullopt;
  auto parsed = url::parse(*value);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

bool is_mail_callback(const url::Url& u) { return cloud::is_app_callback(u, "mail-oauth"); }

bool mail_nav_allowed(const url::Url& u, const std::optional<url::Url>& redirect, const MailAuthHosts& hosts) {
  if (is_mail_callback(u)) return false;
  if (is_https_without_port(u)) {
    const std::string& host = *u.host;
    if ((!hosts.sign_in.empty() && host == hosts.sign_in) || std::ranges::find(hosts.pages, host) != hosts.pages.end())
      return true;
  }
  return redirect && cloud::text_before_path(u) == cloud::text_before_path(*redirect) && u.path == redirect->path;
}

boost::asio::awaitable<Result<bj::value>> mail_auth(platform::AppHandle& app, MailAuthHosts hosts,
                                                    std::string address) {
  TOVIX_CO_TRY(auto start, mail_authorize_start(address, hosts));
  auto redirect = mail_redirect_address(start);
  cloud::AuthFlow flow{
      .label = std::string(kMailAuthLabel),
      .title = "用 Outlook 授权",
      .start = start,
      .result_key = std::nullopt,
      .is_callback = [](const url::Url& u) { return is_mail_callback(u); },
      .nav_allowed = [redirect = std::move(redirect),
                      hosts = std::move(hosts)](const url::Url& u) { return mail_nav_allowed(u, redirect, hosts); },
  };
  co_return cloud::auth_reply(co_await cloud::open_auth_window(app, std::move(flow)), std::nullopt);
}

}  // namespace tovix::mail
