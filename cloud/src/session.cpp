/*
 * Keeps the cookies that make up the signed-in session, in memory and in a protected file, and
 * offers them to HTTP requests. load_session opens the file, builds the store and gives the same
 * store to the ordinary client and the stream client. From then on each change to the cookie map
 * is saved by save_session_locked under cookies_mu_, so the file and token_ are brought up to date
 * with the map. The server address has its own lock, and cookies go out or come in only for URLs
 * of its origin.
 */
#include "cloud/session.hpp"

#include <spdlog/spdlog.h>

#include "cloud/api.hpp"
#include "core/fs.hpp"

namespace tovix::cloud {

namespace {

// session.bin holds a few cookies; a larger file is not ours.
constexpr std::uint64_t kMaxSessionFile = 4 * 1024 * 1024;

bool same_tuple_origin(const url::Url& a, const url::Url& b) {
  if (a.origin() == "null" || b.origin() == "null") return false;  // an opaque origin equals only itself
  return a.scheme == b.scheme && a.host == b.host && a.port_or_default() == b.port_or_default();
}

}  // namespace

// token_ reads the `cookies` parameter that cookies_ then moves from, so it must be initialised
// first. The order is that of the member declarations in the class, not that of this list.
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

// `change` runs with cookies_mu_ held, so it should touch only the map it is given. The save
// follows even when it changed nothing.
void SessionStore::update_cookies(const std::function<void(CookieMap&)>& change) {
  std::lock_guard lk(cookies_mu_);
  change(cookies_);
  save_session_locked(cookies_);
}

void SessionStore::clear_session() {
  std::lock_guard lk(cookies_mu_);
  CookieMap old;
  old.swap(cookies_);
  // Saving the empty map removes session.bin and clears the token.
  save_session_locked(cookies_);
}

// The caller holds cookies_mu_, so that saves reach the file and token_ in the order of the
// changes.
void SessionStore::save_session_locked(const CookieMap& cookies) {
  auto path = session_file();
  std::error_code ec;
  unreadable_.store(false);
  if (cookies.empty()) {
    fs::remove(path, ec);
  } else if (auto sealed = protection_.protect(session_plaintext(cookies)); !sealed) {
    // Warned once per store, since every later cookie change would fail in the same way.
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

  // Runs whatever became of the file: a session that could not be written still counts as signed
  // in until the program ends.
  auto token = find_session_cookie(cookies);
  bool signed_in = token.has_value();
  if (token_.set_if_changed(std::move(token))) spdlog::info("session: {}", signed_in ? "signed in" : "signed out");
}

bool SessionStore::is_server_origin(const url::Url& u) const {
  std::shared_lock lk(base_mu_);
  // Without a valid base nothing matches, which stops cookies in both directions.
  return base_ && same_tuple_origin(*base_, u);
}

void SessionStore::set_server_base(Result<url::Url> base) {
  if (!base)
    spdlog::warn("session: the server address is no URL ({}); no cookie is sent or accepted", base.error().message);
  // A failed result is stored too, so the former server stops matching.
  std::unique_lock lk(base_mu_);
  base_ = std::move(base);
}

// Cookies a=1 and b=2 give "a=1; b=2". The answer is nullopt for another origin, for an empty map
// and for a text that is no valid header value.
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
    // Locked and saved for each cookie by itself; of two with the same name the later one wins.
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
  // Read before `settings` is moved into the store below.
  std::string server = settings.server ? settings.server() : std::string();
  CookieMap cookies;
  bool unreadable = false;
  if (auto bytes = read_file(settings.data_dir / kSessionFile, kMaxSessionFile)) {
    if (auto plain = protection.unprotect(*bytes)) {
      cookies = parse_session_plaintext(*plain);
    } else {
      spdlog::info("session: session.bin cannot be opened ({}); starting signed out", plain.error().message);
      unreadable = true;
    }
  } else if (bytes.error().code != "missing") {
    // A missing file is simply a signed-out start, so it is neither logged nor marked.
    spdlog::info("session: session.bin cannot be read ({}); starting signed out", bytes.error().message);
    unreadable = true;
  }

  auto base = url::parse(server);
  if (!base)
    spdlog::warn("session: the server address is no URL ({}); no cookie is sent or accepted", base.error().message);
  auto store = std::make_shared<SessionStore>(std::move(settings), protection, std::move(cookies), std::move(base));
  if (unreadable) store->mark_session_unreadable();

  auto engine = HttpEngine::create();
  if (!engine) {
    spdlog::error("session: {}", engine.error().message);
    return fail("http_client", "HTTP 客户端");
  }
  // Both clients share one engine and one store, so a sign-in seen by either serves both; the flag
  // picks the stream client, which has no total time limit.
  return std::make_shared<ApiSession>(store, build_http_client(*engine, store, false),
                                      build_http_client(*engine, store, true));
}

}  // namespace tovix::cloud
