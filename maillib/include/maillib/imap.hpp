#pragma once
// The IMAP4rev1 client session: greeting and capabilities, LOGIN or
// AUTHENTICATE XOAUTH2, ID, then one tagged command at a time with every
// untagged response collected up to its tagged completion.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maillib/wire.hpp"

namespace tovix::maillib {

// One line as received, without its line end, and the literal it announced.
struct ResponseLine {
  std::string line;
  std::optional<std::string> literal;

  bool operator==(const ResponseLine&) const = default;
};

// An untagged response: its name upper-cased; the first line holds only the
// data (the "* " and the name cut away; "3 EXISTS" keeps "3").
struct UntaggedResponse {
  std::string name;
  std::vector<ResponseLine> lines;
};

// The outcome of one command.
struct ImapResponse {
  std::string status;       // "OK", "NO", ...
  std::string status_text;  // the raw bytes after the status word
  std::vector<UntaggedResponse> untagged;
};

// Limits on what a server may send (beyond them: kind "error").
struct ImapLimits {
  std::size_t literal = 52'428'800;    // one announced literal
  std::size_t line = 52'428'800;       // one line, line end included
  std::size_t response = 104'857'600;  // lines and literals of one response
  std::size_t command = 268'435'456;   // everything collected for one command
  std::size_t responses = 1'000'000;   // untagged responses for one command
};

class ImapSession {
 public:
  explicit ImapSession(MailStream stream, ImapLimits limits = {});

  std::vector<std::string> capabilities;  // upper-cased, in order received
  MailReader reader;
  std::uint32_t tag_counter = 0;
  ImapLimits limits;

  // Increments the counter and gives the tag ("RS0001", ..., "RS10000").
  std::string next_tag();
};

enum class AuthKind { password, xoauth2 };

// The credentials of one request: a password (or app code) or an OAuth token.
struct ImapCredentials {
  AuthKind kind = AuthKind::password;
  std::string user;
  std::string secret;  // password, or the access token for xoauth2
};

inline constexpr std::string_view IMAP_CLIENT_ID = R"(ID ("name" "Tovix" "version" "1.0" "vendor" "Tovix"))";

WireResult<ImapSession> imap_connect(const MailEndpoint& endpoint, ImapLimits limits = {});
WireResult<ImapResponse> imap_command(ImapSession& s, std::string_view command);
WireResult<std::vector<std::string>> imap_capability(ImapSession& s);
WireResult<ImapResponse> imap_login(ImapSession& s, std::string_view user, std::string_view password);
WireResult<ImapResponse> imap_authenticate_xoauth2(ImapSession& s, std::string_view user, std::string_view token);
// The login sequence of every IMAP-using mail command: connect, log in
// (status other than OK: "LoginFailed"), ID (outcome ignored). After a refused
// login the session has already sent LOGOUT.
WireResult<ImapSession> open_imap_account(const MailEndpoint& endpoint, const ImapCredentials& auth);
// Sends LOGOUT and ignores its outcome.
void imap_logout(ImapSession& s);

WireResult<ImapResponse> imap_read_tagged(ImapSession& s, std::string_view tag, std::string_view command);
WireResult<std::vector<ResponseLine>> wire_read_response(ImapSession& s);

// The process-wide lock that keeps sync, move and mark from talking to IMAP
// servers at the same time. It guards no data.
std::unique_lock<std::mutex> imap_lock();

std::string imap_quote(std::string_view text);
// The b'...' form in which server texts appear inside error messages.
std::string repr_text(std::string_view bytes);
std::string login_failure_message(AuthKind kind, std::string_view detail);
std::string xoauth2_initial_response(std::string_view user, std::string_view token);

}  // namespace tovix::maillib
