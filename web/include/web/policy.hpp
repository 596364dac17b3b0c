#pragma once
// Which addresses the web panel may show. One decision serves the address
// bar, every navigation inside the panel and the assistant's open_page. It
// keeps out the service's own sites (a page signed in to the service inside
// this browser could approve actions in the user's name), addresses that carry
// a user name or password, and addresses on this computer or the local
// network, which only the user may open, and only on loopback names.
//
// Every rule reads the parsed host (url::Url::host), never the typed text:
// the parser already reads hosts as the browser does (0x7f.1, 127.1,
// 2130706433, IDNA, compressed IPv6).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ip_address.hpp"
#include "core/url.hpp"

namespace tovix::web {

inline constexpr std::string_view kOwnSiteText =
    "Tovix 自己的网页不在这里开：这个浏览器 Tovix 也在用，登录进来它就能替你批。在系统浏览器里开吧";
inline constexpr std::string_view kCredentialsText =
    "网址里带了账号密码（user:pass@ 这种写法），不开：多半是拿它冒充别的网站";
inline constexpr std::string_view kSchemeText = "这里只开 http / https 的网页";
inline constexpr std::string_view kLoopbackText = "本机的地址只有你自己在地址栏里开、或者在对话里点开才放";
inline constexpr std::string_view kLocalText = "不许打开本机或局域网的地址";
inline constexpr std::string_view kBadAddressText = "地址不对";

struct PolicyConfig {
  // The service's two web domains; their subdomains count as well.
  std::vector<std::string> own_domains;
  // The development server's address; none in a release build.
  std::optional<url::Url> dev_server;
  // The configured server address as the settings hold it, read at each
  // decision; a value that does not parse counts as none.
  std::function<std::string()> server;
  // The addresses a name resolves to, nothing when it does not resolve; none
  // set: names are judged by their text alone. Blocks.
  std::function<std::optional<std::vector<IpAddress>>(const std::string& host)> resolve;
};

// The host text lower-cased, without brackets and trailing dots.
std::string normalized_host(std::string_view host);
// localhost and *.localhost, ::1, 127.x.x.x, and the loopback test domains.
bool is_localhost_name(std::string_view host);
// True when the address names this computer or the local network.
bool is_local_address(const url::Url& address);
// Scheme, normalised host and effective port all equal (both need a host).
bool same_origin(const url::Url& a, const url::Url& b);

// Nothing when the panel may show `address`, else the refusal text.
// `opened` is the loopback address the user opened himself: of loopback, only
// its origin passes.
std::optional<std::string> check_web_url(const PolicyConfig& config, const url::Url& address,
                                         const url::Url* opened = nullptr);
// For a host that is a name (neither a literal address nor a loopback name):
// kLocalText when any address it resolves to is not public
// (127.0.0.1.some-dns.test, a name pointing into the network). Blocks.
std::optional<std::string> check_name_addresses(const PolicyConfig& config, const url::Url& address);
// Both, for an address about to load for the first time (web_open, open_page).
std::optional<std::string> check_first_load(const PolicyConfig& config, const url::Url& address,
                                            const url::Url* opened = nullptr);
// The system's resolver (getaddrinfo), for PolicyConfig::resolve.
std::optional<std::vector<IpAddress>> resolve_system(const std::string& host);

}  // namespace tovix::web
