#include "app/files/origin_mark.hpp"

#include <sys/xattr.h>

#include <atomic>
#include <string>

namespace tovix::app {

namespace {

std::atomic<SetAttribute> attribute_writer{nullptr};

}  // namespace

bool mark_from_internet(const std::filesystem::path& path, std::string_view host) {
  std::string value;
  for (char c : host)
    if (c != '\r' && c != '\n') value += c;
  SetAttribute writer = attribute_writer.load();
  if (!writer)
    writer = [](const char* p, const char* n, const void* v, std::size_t s, int f) {
      return ::setxattr(p, n, v, s, f);
    };
  return writer(path.c_str(), kOriginAttribute, value.data(), value.size(), 0) == 0;
}

void set_attribute_writer(SetAttribute writer) { attribute_writer.store(writer); }

}  // namespace tovix::app
