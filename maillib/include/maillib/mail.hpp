#pragma once
// The mail library's one entry: a JSON request text in, a JSON reply text out.
//
// A request is an object naming its command in `cmd`; every other key is an
// argument. A reply is compact JSON: {"ok":true, ...the command's keys} or
// {"ok":false,"error":<Chinese sentence>,"code":<code word>}.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "maillib/error.hpp"

namespace tovix::maillib {

namespace bj = boost::json;

// Asked by a waiting command (wait_inbox) whether to give up; gets the stop
// context that the caller passed to mail_call.
using StopCheck = bool (*)(std::uint64_t context);

// Never fails and lets nothing escape: every outcome is a reply text. Blocks
// for as long as the command needs; run it on a blocking worker thread. Safe
// to call from several threads at once.
std::string mail_call(std::string_view request, std::uint64_t stop_context, StopCheck stop_check);

// Runs the command the request names: its result (an object, or another
// value that adds nothing to the reply) or its failure.
MailResult<bj::value> mail_dispatch(const bj::object& request, std::uint64_t stop_context, StopCheck stop_check);

// {"ok":false,"error":...,"code":...} for the error.
bj::object mail_error_reply(const MailError& error);

// A stop check that never asks to stop.
bool never_stop(std::uint64_t context);

}  // namespace tovix::maillib
