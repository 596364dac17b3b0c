#include "web/policy.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace tovix::web {

namespace {

constexpr std::string_view kLoopbackTestDomains[] = {TOVIX_LOOPBACK_TEST_DOMAIN_LIST};
constexpr std::string_view kWildcardDnsDomains[] = {TOVIX_WILDCARD_DNS_DOMAIN_LIST};
constexpr std::string_view kLocalSuffixes[] = {".local",    ".internal",    ".lan",       ".home", ".corp",
                                               ".intranet", ".localdomain", ".home.arpa", ".box"};
// Hosts under which an app's own schemes would serve its pages. Here the
// platform layer's scheme is the program's own, so the framework's default
// scheme and ours are one name.
constexpr std::string_view kAppOriginHosts[] = {"tovix.localhost", "ipc.localhost", "asset.localhost"};

// `name` is `domain` or one of its subdomains.
bool within(std::string_view name, std::string_view domain) {
  if (domain.empty()) return false;
  if (name == domain) return true;
  return name.size() > domain.size() && name.ends_with(domain) && name[name.size() - domain.size() - 1] == '.';
}

template <std::size_t N>
bool within_any(std::string_view name, const std::string_view (&domains)[N]) {
  for (auto d : domains)
    if (within(name, d)) return true;
  return false;
}

// Four decimal numbers of at most 255 joined by dots, as the URL parser
// writes an IPv4 host.
std::optional<std::array<int, 4>> dotted_v4(std::string_view s) {
  std::array<int, 4> parts{};
  for (std::size_t i = 0; i < 4; ++i) {
    std::size_t dot = i < 3 ? s.find('.') : s.size();
    if (dot == std::string_view::npos || dot == 0 || dot > 3) return std::nullopt;
    std::string_view n = s.substr(0, dot);
    int v = 0;
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
    if (ec != std::errc() || end != n.data() + n.size() || v > 255) return std::nullopt;
    parts[i] = v;
    s.remove_prefix(i < 3 ? dot + 1 : dot);
  }
  if (!s.empty()) return std::nullopt;
  return parts;
}

// The host read as an IPv4 address in whatever form the URL parser takes
// (127.1, 0x7f.0.0.1, 2130706433).
// The URL parser reads a host as IPv4 only when its last label is a number
// (decimal, or hex with 0x).
bool ends_in_number(std::string_view host) {
  std::string_view last = host.substr(host.rfind('.') == std::string_view::npos ? 0 : host.rfind('.') + 1);
  if (last.starts_with("0x") || last.starts_with("0X")) return true;
  return !last.empty() && std::ranges::all_of(last, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::array<int, 4>> as_v4(std::string_view host) {
  if (auto v = dotted_v4(host)) return v;
  if (host.empty() || host.find(':') != std::string_view::npos || !ends_in_number(host)) return std::nullopt;
  auto parsed = url::parse_host(host);
  if (!parsed) return std::nullopt;
  return dotted_v4(*parsed);
}

// An address that is not public by the program's address policy, or a
// multicast one (no web server's).
bool local_ip(const IpAddress& ip) {
  if (!is_public_address(ip)) return true;
  return ip.v6 ? ip.bytes[0] == 0xFF : ip.bytes[0] >= 224;
}

bool local_v4(const std::array<int, 4>& parts) {
  IpAddress ip;
  for (std::size_t i = 0; i < 4; ++i) ip.bytes[i] = static_cast<std::uint8_t>(parts[i]);
  return local_ip(ip);
}

// The compressed lower-case text of an IPv6 host, or nothing.
std::optional<std::string> as_v6(std::string_view host) {
  std::string inner(host);
  if (inner.starts_with('[')) inner = inner.substr(1);
  if (inner.ends_with(']')) inner.pop_back();
  if (inner.find(':') == std::string::npos) return std::nullopt;
  auto parsed = url::parse_host("[" + inner + "]");
  if (!parsed || parsed->size() < 2) return std::nullopt;
  return parsed->substr(1, parsed->size() - 2);
}

}  // namespace

std::string normalized_host(std::string_view host) {
  while (host.starts_with('[')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == ']' || host.back() == '.')) host.remove_suffix(1);
  // Hosts reach here as the URL parser writes them: IDNA ASCII, so ASCII
  // case folding is the whole of it.
  std::string out(host);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_localhost_name(std::string_view host) {
  std::string h = normalized_host(host);
  if (h == "localhost" || h.ends_with(".localhost")) return true;
  if (h.find(':') != std::string::npos) return as_v6(h) == "::1";
  if (auto v4 = as_v4(h)) return (*v4)[0] == 127;
  return within_any(h, kLoopbackTestDomains);
}

// A file address's empty host is no host.
static bool has_host(const url::Url& u) { return u.host && !u.host->empty(); }

bool is_local_address(const url::Url& address) {
  if (!has_host(address)) return true;
  const std::string& host = *address.host;
  if (host.starts_with('[')) {
    auto v6 = as_v6(host);
    auto ip = v6 ? IpAddress::parse(*v6) : std::nullopt;
    return !ip || local_ip(*ip);
  }
  if (auto v4 = dotted_v4(host)) return local_v4(*v4);
  std::string h = normalized_host(host);
  if (h.empty() || h.find('.') == std::string::npos || is_localhost_name(h)) return true;
  for (auto s : kLocalSuffixes)
    if (h.ends_with(s)) return true;
  if (within_any(h, kWildcardDnsDomains)) return true;
  if (auto v4 = dotted_v4(h)) return local_v4(*v4);
  return false;
}

bool same_origin(const url::Url& a, const url::Url& b) {
  if (!has_host(a) || !has_host(b)) return false;
  return a.scheme == b.scheme && normalized_host(*a.host) == normalized_host(*b.host) &&
         a.port_or_default() == b.port_or_default();
}

std::optional<std::string> check_web_url(const PolicyConfig& config, const url::Url& address, const url::Url* opened) {
  auto refuse = [](std::string_view text) { return std::optional<std::string>(std::string(text)); };
  if (config.dev_server && same_origin(*config.dev_server, address)) return refuse(kOwnSiteText);
  std::optional<url::Url> server;
  if (config.server) {
    if (auto parsed = url::parse(config.server())) server = std::move(*parsed);
  }
  // The parser drops an empty user name and password ("http://:@host/"
  // is "http://host/"), so what is left here is what a page would send.
  if (!address.username.empty() || !address.password.empty()) return refuse(kCredentialsText);
  if (address.scheme != "http" && address.scheme != "https") return refuse(kSchemeText);
  std::string host = normalized_host(address.host.value_or(""));
  for (const auto& d : config.own_domains)
    if (within(host, normalized_host(d))) return refuse(kOwnSiteText);
  for (auto h : kAppOriginHosts)
    if (host == h) return refuse(kOwnSiteText);
  // The service's site by its host: on another port or scheme it is still the
  // service, with the same cookies. A server on loopback (development, tests)
  // is its origin alone, as every page on this computer shares its host.
  if (server && server->host && !normalized_host(*server->host).empty()) {
    bool by_host = !is_localhost_name(*server->host);
    if (by_host ? normalized_host(*server->host) == host : same_origin(*server, address)) return refuse(kOwnSiteText);
  }
  // Loopback only for the origin the user opened himself: a page he opened
  // there may not lead the panel to the computer's other services.
  if (address.host && is_localhost_name(*address.host)) {
    if (opened && same_origin(*opened, address)) return std::nullopt;
    return refuse(kLoopbackText);
  }
  if (is_local_address(address)) return refuse(kLocalText);
  return std::nullopt;
}

std::optional<std::string> check_name_addresses(const PolicyConfig& config, const url::Url& address) {
  if (!config.resolve || !has_host(address)) return std::nullopt;
  std::string host = normalized_host(*address.host);
  // Literal addresses are judged as written; loopback names by their rule.
  if (address.host->starts_with('[') || dotted_v4(host) || is_localhost_name(host)) return std::nullopt;
  auto found = config.resolve(host);
  if (!found) return std::nullopt;  // the load fails the same way; nothing local answers
  for (const auto& ip : *found)
    if (local_ip(ip)) return std::string(kLocalText);
  return std::nullopt;
}

std::optional<std::string> check_first_load(const PolicyConfig& config, const url::Url& address,
                                            const url::Url* opened) {
  if (auto refusal = check_web_url(config, address, opened)) return refusal;
  return check_name_addresses(config, address);
}

std::optional<std::vector<IpAddress>> resolve_system(const std::string& host) {
  auto found = resolve_host(host);
  if (!found) return std::nullopt;
  return std::move(*found);
}

}  // namespace tovix::web
