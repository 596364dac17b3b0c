#include "cloud/session.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>

#include "cloud/api.hpp"
#include "core/ascii.hpp"
#include "core/fs.hpp"
#include "core/utf8.hpp"

namespace tovix::cloud {

namespace {

// session.bin holds a few cookies; a larger file is not ours.
constexpr std::uint64_t kMaxSessionFile = 4 * 1024 * 1024;

// A signed 64-bit decimal with an optional "+" or "-" and nothing else.
std::optional<std::int64_t> read_i64(std::string_view s) {
  bool plus = !s.empty() && s.front() == '+';
  if (plus) s.remove_prefix(1);
  if (s.empty() || (plus && s.front() == '-')) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool same_tuple_origin(const url::Url& a, const url::Url& b) {
  if (a.origin() == "null" || b.origin() == "null") return false;  // an opaque origin equals only itself
  return a.scheme == b.scheme && a.host == b.host && a.port_or_default() == b.port_or_default();
}

}  // namespace

std::optional<std::string> find_session_cookie(const CookieMap& cookies) {
  auto it = cookies.find(kSessionCookieName);
  if (it == cookies.end()) return std::nullopt;
  return it->second;
}

std::string session_plaintext(const CookieMap& cookies) {
  std::string out;
  for (const auto& [name, value] : cookies) {
    out += name;
    out += '=';
    out += value;
    out += '\n';
  }
  return out;
}

CookieMap parse_session_plaintext(std::string_view bytes) {
  CookieMap out;
  std::string text = utf8::lossy(bytes);
  std::string_view rest = text;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    out.insert_or_assign(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
  }
  return out;
}

std::optional<CookieChange> read_set_cookie(std::string_view v) {
  if (!std::ranges::all_of(v, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); }))
    return std::nullopt;
  auto semi = v.find(';');
  std::string_view pair = v.substr(0, semi);
  auto eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view name = ascii::trim_blanks(pair.substr(0, eq));
  std::string_view value = ascii::trim_blanks(pair.substr(eq + 1));
  if (name.empty()) return std::nullopt;

  bool deletion = value.empty();
  std::string_view attrs = semi == std::string_view::npos ? std::string_view{} : v.substr(semi + 1);
  while (!deletion && !attrs.empty()) {
    auto next = attrs.find(';');
    std::string_view attr = attrs.substr(0, next);
    attrs = next == std::string_view::npos ? std::string_view{} : attrs.substr(next + 1);
    auto aeq = attr.find('=');
    std::string attr_name = ascii::lowered(ascii::trim_blanks(attr.substr(0, aeq)));
    std::string_view attr_value =
        aeq == std::string_view::npos ? std::string_view{} : ascii::trim_blanks(attr.substr(aeq + 1));
    if (attr_name == "max-age") {
      auto age = read_i64(attr_value);
      if (age && *age <= 0) deletion = true;
    } else if (attr_name == "expires") {
      if (attr_value.find("1970") != std::string_view::npos) deletion = true;
    }
  }
  if (deletion) return CookieChange{std::string(name), std::nullopt};
  return CookieChange{std::string(name), std::string(value)};
}

SessionStore::SessionStore(SettingsAccess settings, platform::DataProtection protection, CookieMap cookies,
                           Result<url::Url> server_base)
    : settings_(std::move(settings)),
      protection_(protection),
      token_(find_session_cookie(cookies)),
      base_(std::move(server_base)),
      cookies_(std::move(cookies)) {}

std::optional<std::string> SessionStore::current_session_token() const {
  std::lock_guard lk(cookies_mu_);
  return find_session_cookie(cookies_);
}

CookieMap SessionStore::cookies() const {
  std::lock_guard lk(cookies_mu_);
  return cookies_;
}

void SessionStore::update_cookies(const std::function<void(CookieMap&)>& change) {
  std::lock_guard lk(cookies_mu_);
  change(cookies_);
  save_session_locked(cookies_);
}

void SessionStore::clear_session() {
  std::lock_guard lk(cookies_mu_);
  CookieMap old;
  old.swap(cookies_);
  save_session_locked(cookies_);
}

void SessionStore::save_session_locked(const CookieMap& cookies) {
  auto path = session_file();
  std::error_code ec;
  if (cookies.empty()) {
    fs::remove(path, ec);
  } else if (auto sealed = protection_.protect(session_plaintext(cookies)); !sealed) {
    if (!told_unprotected_) {
      spdlog::warn("session: session.bin cannot be protected ({}); the session is kept in memory only",
                   sealed.error().message);
      told_unprotected_ = true;
    }
    // An older file no longer tells this session; it must not come back at the next start.
    fs::remove(path, ec);
  } else if (auto written = atomic_write(path, *sealed); !written) {
    spdlog::warn("session: session.bin not written: {}", written.error().message);
  }

  auto token = find_session_cookie(cookies);
  bool signed_in = token.has_value();
  if (token_.set_if_changed(std::move(token))) spdlog::info("session: {}", signed_in ? "signed in" : "signed out");
}

bool SessionStore::is_server_origin(const url::Url& u) const {
  std::shared_lock lk(base_mu_);
  return base_ && same_tuple_origin(*base_, u);
}

void SessionStore::set_server_base(Result<url::Url> base) {
  if (!base)
    spdlog::warn("session: the server address is no URL ({}); no cookie is sent or accepted", base.error().message);
  std::unique_lock lk(base_mu_);
  base_ = std::move(base);
}

std::optional<std::string> SessionStore::cookie_header(const url::Url& request_url) {
  if (!is_server_origin(request_url)) return std::nullopt;
  std::string header;
  {
    std::lock_guard lk(cookies_mu_);
    if (cookies_.empty()) return std::nullopt;
    for (const auto& [name, value] : cookies_) {
      if (!header.empty()) header += "; ";
      header += name;
      header += '=';
      header += value;
    }
  }
  if (!valid_header_value(header)) return std::nullopt;
  return header;
}

void SessionStore::store_response_cookies(const std::vector<std::string>& set_cookie, const url::Url& response_url) {
  if (!is_server_origin(response_url)) return;
  for (const auto& value : set_cookie) {
    auto change = read_set_cookie(value);
    if (!change) continue;
    std::lock_guard lk(cookies_mu_);
    if (change->value)
      cookies_.insert_or_assign(change->name, *change->value);
    else
      cookies_.erase(change->name);
    save_session_locked(cookies_);
  }
}

ApiSession::ApiSession(std::shared_ptr<SessionStore> s, HttpClient c, HttpClient sc)
    : store(std::move(s)), client(std::move(c)), stream_client(std::move(sc)) {}

Result<std::shared_ptr<ApiSession>> load_session(SettingsAccess settings, platform::DataProtection protection) {
  std::string server = settings.server ? settings.server() : std::string();
  CookieMap cookies;
  if (auto bytes = read_file(settings.data_dir / kSessionFile, kMaxSessionFile)) {
    if (auto plain = protection.unprotect(*bytes))
      cookies = parse_session_plaintext(*plain);
    else
      spdlog::info("session: session.bin cannot be opened ({}); starting signed out", plain.error().message);
  } else if (bytes.error().code != "missing") {
    spdlog::info("session: session.bin cannot be read ({}); starting signed out", bytes.error().message);
  }

  auto base = url::parse(server);
  if (!base)
    spdlog::warn("session: the server address is no URL ({}); no cookie is sent or accepted", base.error().message);
  auto store = std::make_shared<SessionStore>(std::move(settings), protection, std::move(cookies), std::move(base));

  auto engine = HttpEngine::create();
  if (!engine) {
    spdlog::error("session: {}", engine.error().message);
    return fail("http_client", "HTTP 客户端");
  }
  return std::make_shared<ApiSession>(store, build_http_client(*engine, store, false),
                                      build_http_client(*engine, store, true));
}

}  // namespace tovix::cloud
