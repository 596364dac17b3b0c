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
// `current` is the page the panel shows, `opened` the loopback address the
// user opened himself.
std::optional<std::string> check_web_url(const PolicyConfig& config, const url::Url& address,
                                         const url::Url* current = nullptr, const url::Url* opened = nullptr);

}  // namespace tovix::web
