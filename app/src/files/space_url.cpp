#include "app/files/space_url.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "cloud/api.hpp"
#include "core/ascii.hpp"
#include "core/url.hpp"

namespace tovix::app {

namespace {

// Every byte but the unreserved ones encoded, so a part stays one segment.
std::string encode_segment(std::string_view part) {
  std::string out;
  for (unsigned char c : part) {
    if (ascii::is_alnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

Result<std::string> space_file_url(const cloud::SessionStore& store, std::string_view space_path,
                                   const std::optional<std::string>& project, bool zip) {
  auto base = cloud::api_url(store, "/api/space/files");
  if (!base) return std::unexpected(base.error());
  if (base->opaque_path || !base->host) return fail("url", "地址不对");
  std::string path = base->path;
  std::size_t pos = 0;
  while (pos <= space_path.size()) {
    auto end = space_path.find('/', pos);
    if (end == std::string_view::npos) end = space_path.size();
    auto part = space_path.substr(pos, end - pos);
    if (!part.empty() && part != "." && part != "..") path += "/" + encode_segment(part);
    pos = end + 1;
  }
  std::vector<std::pair<std::string, std::string>> query;
  if (project && !project->empty()) query.emplace_back("project", *project);
  if (zip) query.emplace_back("zip", "1");
  base->path = std::move(path);
  base->query = query.empty() ? std::nullopt : std::optional(url::form_urlencode(query));
  base->fragment.reset();
  // Read back through the parser: the address sent is exactly the one built.
  auto parsed = url::parse(base->href());
  if (!parsed || parsed->path != base->path) return fail("url", "地址不对");
  return parsed->href();
}

}  // namespace tovix::app
