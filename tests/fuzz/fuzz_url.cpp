// Feeds arbitrary text to the URL parser, alone and against a base (the
// input's first line), and to the checks built on it: a parsed URL's
// serialisation parses again to the same serialisation, and whatever the
// page may hand to the desktop is a web or mail URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/windows/navigation.hpp"
#include "core/url.hpp"

using namespace tovix;

namespace {

void check_reparse(const url::Url& u) {
  std::string href = u.href();
  auto again = url::parse(href);
  if (!again || again->href() != href) std::abort();
  (void)u.origin();
  (void)app::is_app_url(u, &*again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto u = url::parse(text);
  if (u) check_reparse(*u);

  auto nl = text.find('\n');
  if (nl != std::string_view::npos) {
    if (auto base = url::parse(text.substr(0, nl))) {
      if (auto rel = url::parse(text.substr(nl + 1), &*base)) {
        check_reparse(*rel);
        (void)app::is_app_url(*rel, &*base);
      }
    }
  }
  (void)url::parse_host(text, true);
  (void)url::parse_host(text, false);
  (void)url::percent_decode(text);

  if (app::may_open_outside(text)) {
    if (!u || (u->scheme != "https" && u->scheme != "http" && u->scheme != "mailto")) std::abort();
  }
  return 0;
}
