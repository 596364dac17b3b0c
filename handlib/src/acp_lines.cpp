#include "handlib/acp_lines.hpp"

#include <boost/json/parse.hpp>

namespace tovix::handlib {

namespace bj = boost::json;

bool AcpLineSplitter::feed(std::string_view chunk, const AcpLineSink& sink) {
  while (!chunk.empty()) {
    std::size_t nl = chunk.find('\n');
    std::string_view part = chunk.substr(0, nl);
    if (!skipping_ && line_.size() + part.size() > max_line_) {
      skipping_ = true;
      std::string().swap(line_);
    }
    if (!skipping_) line_.append(part);
    if (nl == std::string_view::npos) break;
    chunk.remove_prefix(nl + 1);
    if (!skipping_ && !sink(line_)) return false;
    skipping_ = false;
    line_.clear();
    if (line_.capacity() > (1u << 20)) std::string().swap(line_);
  }
  return true;
}

void AcpLineSplitter::finish(const AcpLineSink& sink) {
  if (!skipping_ && !line_.empty()) (void)sink(line_);
}

std::optional<bj::object> read_acp_line(const std::string& line) {
  bj::parse_options options;
  options.max_depth = 256;
  boost::system::error_code ec;
  bj::value v = bj::parse(line, ec, {}, options);
  if (ec || !v.is_object()) return std::nullopt;
  return std::move(v.get_object());
}

}  // namespace tovix::handlib
