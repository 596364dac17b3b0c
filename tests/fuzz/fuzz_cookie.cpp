// Reads each line of the input as one Set-Cookie value by the session's
// rules and applies it to a cookie map as the session does; session.bin's
// plain text of the map must read back as the same map, and its session
// cookie as the same token. The whole input is also read as session.bin.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cloud/session.hpp"

using namespace tovix::cloud;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CookieMap cookies;
  for (std::string_view rest = text; !rest.empty();) {
    auto nl = rest.find('\n');
    std::string_view value = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    auto change = read_set_cookie(value);
    if (!change) continue;
    if (change->name.empty()) std::abort();
    if (change->value)
      cookies.insert_or_assign(change->name, *change->value);
    else
      cookies.erase(change->name);
  }
  CookieMap back = parse_session_plaintext(session_plaintext(cookies));
  if (back != cookies || find_session_cookie(back) != find_session_cookie(cookies)) std::abort();

  (void)find_session_cookie(parse_session_plaintext(text));
  return 0;
}
