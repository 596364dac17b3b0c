#pragma once
// The mail worker: one cycle at start, then one after 60 s, after a session
// change or when woken. A cycle confirms the mailbox's owner, takes the
// cloud's account list, removes the local accounts the cloud dropped, brings
// every listed account up to date (credential, synchronisation, judging) and
// publishes the status that mail_command "status" reads.
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <memory>

#include "mail/bridge.hpp"

namespace tovix::mail {

inline constexpr std::chrono::seconds kMailCycleWait{60};
// Characters (Unicode scalar values) of a snippet sent for judging.
inline constexpr std::size_t kJudgeSnippetChars = 500;

// Builds the status from the state and replaces the published one with it
// and the state's token. `state` is the caller's, locked.
void publish_mail_status(MailRecord& mail, const LocalMailState& state);

// Brings one cloud account up to date; the failure reply when it could not.
// `state` is the caller's, locked.
boost::asio::awaitable<LocalStatus> dispatch_mail_request(MailRecord& mail, LocalMailState& state,
                                                          const bj::value& account, bool refresh);

// One whole cycle with `mail_state` locked.
boost::asio::awaitable<void> run_mail_cycle(MailRecord& mail);

// Cycles for ever; the record must outlive it.
boost::asio::awaitable<void> mail_worker(std::shared_ptr<MailRecord> mail);

}  // namespace tovix::mail
