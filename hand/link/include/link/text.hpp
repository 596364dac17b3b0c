#pragma once
// Text routines shared by the tool runner and the screen tools.
#include <boost/json/object.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace tovix::link {

// Every run of Unicode white space becomes one blank; none is left at either end.
std::string collapse_whitespace(std::string_view text);

// Text of more than n characters (code points) becomes its first n-1
// characters and "…"; shorter text comes back unchanged.
std::string truncate_chars(std::string_view text, std::size_t n);

// The argument under `key` when it is a string, white space collapsed and cut
// to 80 characters; otherwise the empty text.
std::string string_arg(const boost::json::object& args, std::string_view key);

}  // namespace tovix::link
