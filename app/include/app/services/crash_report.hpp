#pragma once
// crash.json: the report of this run's panics, written into the data folder
// by the crash hook and sent to the cloud at the next start.
//
// A panic is a `fatal` call, std::terminate (an exception nobody caught), or
// an exception that escaped a task, a blocking job or a command body. Fatal
// signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) cannot lock, allocate or
// redact: their handler, on an alternate stack, writes the run's record as
// last rendered plus the signal and the raw frame addresses (no symbols) to a
// file opened at install, renames it over crash.json and re-raises the signal.
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "cloud/session.hpp"

namespace tovix::app {

inline constexpr std::string_view kCrashFile = "crash.json";
// A crash.json larger than this is not one of ours: removed unsent.
inline constexpr std::size_t kCrashFileLimit = 1 << 20;

// The longest prefix of at most `max` bytes that ends on a character boundary.
std::string_view cut_utf8(std::string_view text, std::size_t max);
// The redaction rules applied in order: URL queries and fragments, URL user
// names and passwords, paths in home folders (to ~/… without the last name),
// bearer tokens, values of secret-like keys, e-mail addresses, runs of 32 or
// more token characters, phone numbers, runs of six or more digits.
std::string redact(std::string_view text);

// Installs the hook for the data folder (keeping the terminate handler
// installed before it) and the fatal-signal handlers; once per process.
void install_crash_hook(const std::filesystem::path& data_dir);
// The hook's body: adds one panic to this run's record and rewrites crash.json.
void write_crash_report(std::string_view location, std::string_view message);

// Sends crash.json to the cloud and removes it once the cloud took it or
// refused it for good (400, 422), or when it is not JSON.
boost::asio::awaitable<void> upload_crash_report(std::shared_ptr<cloud::ApiSession> session,
                                                 std::filesystem::path data_dir);

}  // namespace tovix::app
