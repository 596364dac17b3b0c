/*
 * Runs Boost.JSON over one text with an error code, so malformed input gives nullopt instead of a
 * parse exception.
 */
#include "lib/json_text.hpp"

#include <boost/json/parse.hpp>

namespace tovix::maillib {

std::optional<boost::json::value> parse_json(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = 128;
  boost::system::error_code ec;
  auto v = boost::json::parse(boost::json::string_view(text.data(), text.size()), ec, {}, options);
  if (ec) return std::nullopt;
  return v;
}

}  // namespace tovix::maillib
