#pragma once
// The signed-in session: the cookies the cloud sets, kept in memory and in
// the protected file session.bin; the session token (the value of the cookie
// `tovix_session`) published on a watch that wakes the tasks waiting for
// sign-in or sign-out.
//
// Lock order: the cookie mutex first, then the watch's own lock; session.bin
// is written or deleted under the cookie mutex. The server-base lock is
// always taken alone.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cloud/http.hpp"
#include "core/error.hpp"
#include "core/guarded.hpp"
#include "core/runtime.hpp"
#include "core/url.hpp"
#include "platform/protect.hpp"

namespace tovix::cloud {

// The cookie that carries the session token, here and on the device link's handshake.
inline constexpr std::string_view kSessionCookieName = "tovix_session";
inline constexpr std::string_view kSessionFile = "session.bin";

// Cookie name to value, in byte order of the names.
using CookieMap = std::map<std::string, std::string, std::less<>>;

// What the session needs of the settings store.
struct SettingsAccess {
  std::filesystem::path data_dir;                      // where session.bin lives
  std::function<std::string()> server;                 // the `server` setting now
  std::function<void(const std::string&)> set_server;  // replaces it and saves settings.json
};

// The value of `tovix_session` in the map, if any.
std::optional<std::string> find_session_cookie(const CookieMap& cookies);

// session.bin's plain text: "name=value\n" per cookie in name order.
std::string session_plaintext(const CookieMap& cookies);
// The reverse, forgiving: bytes decoded as UTF-8 with replacement, lines split
// at "\n" with one trailing "\r" removed, lines without "=" skipped, a later
// line replacing an earlier one of the same name.
CookieMap parse_session_plaintext(std::string_view bytes);

// One Set-Cookie value read by the session's rules: nullopt when it is
// skipped; a change with no value when it deletes the cookie.
struct CookieChange {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const CookieChange&) const = default;
};
std::optional<CookieChange> read_set_cookie(std::string_view header_value);

using TokenWatch = Watch<std::optional<std::string>>;

class SessionStore final : public CookieStore {
 public:
  SessionStore(SettingsAccess settings, platform::DataProtection protection, CookieMap cookies,
               Result<url::Url> server_base);

  const SettingsAccess& settings() const { return settings_; }
  std::filesystem::path session_file() const { return settings_.data_dir / kSessionFile; }

  // The session token now (a copy, read under the cookie mutex).
  std::optional<std::string> current_session_token() const;
  // Receivers read it and wait for changes of its generation.
  TokenWatch& token_watch() { return token_; }
  CookieMap cookies() const;

  // Changes the cookies under the cookie mutex and saves the session.
  void update_cookies(const std::function<void(CookieMap&)>& change);
  // Signs out locally: no cookies, no session.bin, no token.
  void clear_session();

  // session.bin was there at start but could not be read or opened (its key
  // store locked or gone): the session is unknown rather than signed out.
  // Set by load_session; the next save (a sign-in, clear_session) ends it.
  bool session_unreadable() const { return unreadable_.load(); }
  void mark_session_unreadable() { unreadable_.store(true); }

  bool is_server_origin(const url::Url& u) const;
  // Replaces the origin cookies are accepted from and sent to.
  void set_server_base(Result<url::Url> base);

  // CookieStore
  std::optional<std::string> cookie_header(const url::Url& request_url) override;
  void store_response_cookies(const std::vector<std::string>& set_cookie, const url::Url& response_url) override;

 private:
  // Writes session.bin from `cookies` and publishes the token; cookie mutex held.
  void save_session_locked(const CookieMap& cookies);

  SettingsAccess settings_;
  platform::DataProtection protection_;
  TokenWatch token_;
  mutable std::shared_mutex base_mu_;
  Result<url::Url> base_;
  mutable std::mutex cookies_mu_;
  CookieMap cookies_;
  bool told_unprotected_ = false;  // cookie mutex
  std::atomic<bool> unreadable_{false};
};

// The cloud session shared by the program's parts.
struct ApiSession {
  ApiSession(std::shared_ptr<SessionStore> store, HttpClient client, HttpClient stream_client);

  std::shared_ptr<SessionStore> store;
  HttpClient client;         // ordinary calls: 180 s in all
  HttpClient stream_client;  // event streams and downloads: no total time-out
  Guarded<std::unordered_map<std::uint32_t, std::function<void()>>> streams;  // open event streams: id -> abort
  std::atomic<std::uint32_t> next_stream_id{1};
};

// Reads session.bin (a missing, unreadable or foreign file gives an empty
// session; an unreadable or foreign one also marks it unreadable) and builds the session with its two clients. Fails
// only when an HTTP client cannot be built (message "HTTP 客户端"): fatal at start-up. `protection` is normally
// platform::data_protection().
Result<std::shared_ptr<ApiSession>> load_session(SettingsAccess settings, platform::DataProtection protection);

}  // namespace tovix::cloud
