#pragma once
// Text routines and the clock that the store takes from the message code.
//
// Interim: the message code (headers, MIME, HTML to text) owns these and is
// being written alongside the store, with these same names and signatures.
// Until it lands, the store uses the versions below; when it does, this header
// includes the message code's instead and message_services.cpp goes away. Differences until then: the named character
// references known here are only the common ones listed in the source (every
// numeric reference is decoded in full).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovix::maillib::interim {

// Whole seconds since 1970-01-01 UTC.
std::int64_t mail_now();
// HTML character references decoded (numeric ones in full, named ones from a
// short table); a text without "&" comes back unchanged.
std::string decode_html_entities(std::string_view text);
// The words joined by single spaces; white space is Unicode White_Space plus
// U+001C to U+001F.
std::string mail_collapse_whitespace(std::string_view text);
// A folder name in IMAP modified UTF-7 (RFC 3501) decoded; nullopt when a
// segment's base64 cannot be decoded.
std::optional<std::string> decode_imap_utf7(std::string_view name);
// Every web address (with one bracket and white space around it) replaced by
// `with`; an unfinished tag at the very end of the text removed.
std::string replace_bracketed_urls(std::string_view text, std::string_view with);
std::string remove_trailing_tag(std::string_view text);

}  // namespace tovix::maillib::interim

namespace tovix::maillib {
using interim::decode_html_entities;
using interim::decode_imap_utf7;
using interim::mail_collapse_whitespace;
using interim::mail_now;
using interim::remove_trailing_tag;
using interim::replace_bracketed_urls;
}  // namespace tovix::maillib
