#pragma once
// The agent's output split into lines, and one line read as a JSON object.
#include <boost/json/object.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovix::handlib {

using AcpLineSink = std::function<bool(const std::string&)>;

// Lines end at a line feed; a line longer than max_line is skipped up to its
// line feed.
class AcpLineSplitter {
 public:
  explicit AcpLineSplitter(std::size_t max_line) : max_line_(max_line) {}
  // Hands every line `chunk` completes to `sink`; false as soon as the sink does.
  bool feed(std::string_view chunk, const AcpLineSink& sink);
  // The end of output: a last line without its line feed still counts.
  void finish(const AcpLineSink& sink);

 private:
  std::size_t max_line_;
  std::string line_;
  bool skipping_ = false;
};

// An object, or nothing when the line does not parse (invalid UTF-8 included)
// or parses to something else.
std::optional<boost::json::object> read_acp_line(const std::string& line);

}  // namespace tovix::handlib
