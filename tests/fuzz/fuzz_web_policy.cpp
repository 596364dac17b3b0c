// Feeds addresses to the web panel's policy: the input's lines are the
// address, a second line read no more (once the page the panel showed) and
// the user's own opening. Every answer
// is one of the refusal texts or none; an address always shares its origin
// with itself when it has a host; a refused loopback or local address stays
// refused from nowhere (open_page's case).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "web/policy.hpp"

using namespace tovix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view lines[3];
  for (auto& line : lines) {
    auto nl = text.find('\n');
    line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  auto address = url::parse(lines[0]);
  if (!address) return 0;
  auto opened = url::parse(lines[2]);

  web::PolicyConfig config;
  config.own_domains = {"tovix.example.cn", "www.tovix.example.cn"};
  config.dev_server = url::parse("http://localhost:5173/").value();
  config.server = [] { return std::string("https://cloud.example:8443"); };

  auto with = web::check_web_url(config, *address, opened ? &*opened : nullptr);
  auto alone = web::check_web_url(config, *address);
  for (const auto& answer : {with, alone}) {
    if (!answer) continue;
    if (*answer != web::kOwnSiteText && *answer != web::kCredentialsText && *answer != web::kSchemeText &&
        *answer != web::kLoopbackText && *answer != web::kLocalText)
      std::abort();
  }
  // Whatever passes from nowhere passes with more context too.
  if (!alone && with) std::abort();
  bool has_host = address->host && !address->host->empty();
  if (web::same_origin(*address, *address) != has_host) std::abort();
  if (address->host) (void)web::is_localhost_name(*address->host);
  (void)web::is_local_address(*address);
  return 0;
}
