#pragma once
// Parsing the JSON texts the library receives (requests) and keeps (payloads,
// transcripts): any valid JSON up to 128 levels deep; deeper or broken texts
// do not parse.
#include <boost/json/value.hpp>

#include <optional>
#include <string_view>

namespace tovix::maillib {

std::optional<boost::json::value> parse_json(std::string_view text);

}  // namespace tovix::maillib
