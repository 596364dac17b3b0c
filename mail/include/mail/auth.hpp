#pragma once
// The Outlook authorisation window (`mail_auth`): the identity platform's
// authorisation page in the private sign-in window "mail-auth", watched on
// every navigation. The moment it heads for the program's callback address
// tovix://mail-oauth (or http(s) on the app's host with the path
// "/mail-oauth") that address goes back to the page, unloaded, and the window
// closes; closing it by hand gives null. The window itself is the sign-in
// windows' (cloud/auth_flow.hpp).
//
// The callback carries the authorisation code: it is never logged.
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/url.hpp"
#include "platform/app.hpp"

namespace tovix::mail {

inline constexpr std::string_view kMailAuthLabel = "mail-auth";

// The Microsoft hosts the window may show, from the application context's
// configuration ("auth": {"mailHosts": [sign-in, consumer sign-in, account]}),
// which the build fills from TOVIX_MAIL_AUTH_HOSTS. Only `sign_in` may be the
// starting page.
struct MailAuthHosts {
  std::string sign_in;             // the identity platform's sign-in host
  std::vector<std::string> pages;  // the consumer-account sign-in and account-management hosts
};
MailAuthHosts mail_auth_hosts(const platform::AppContext& context);

// The starting page: https, the sign-in host exactly, no port but the
// default, the path "/common/oauth2/v2.0/authorize". Fails with "授权地址不对"
// (no URL) or "只开 Outlook 的授权页".
Result<url::Url> mail_authorize_start(std::string_view address, const MailAuthHosts& hosts);

// The first "redirect_uri" of the starting page's query, when it parses.
std::optional<url::Url> mail_redirect_address(const url::Url& start);

// tovix://mail-oauth (any path and query), or http(s) on the app's host with the path "/mail-oauth".
bool is_mail_callback(const url::Url& u);

// Whether the window may load `u`: never the callback (the window hands it
// back instead); https on one of the Microsoft hosts without a port; else,
// with a redirect address, `u` equal to it up to the end of its path.
bool mail_nav_allowed(const url::Url& u, const std::optional<url::Url>& redirect, const MailAuthHosts& hosts);

// mail_auth (url): the callback address as text, null when the window went
// without one, or a failure text.
boost::asio::awaitable<Result<boost::json::value>> mail_auth(platform::AppHandle& app, MailAuthHosts hosts,
                                                             std::string address);

}  // namespace tovix::mail
