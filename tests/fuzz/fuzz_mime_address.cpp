// libFuzzer target: the strict address-list parser and the display renderer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "maillib/mime.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovix::maillib;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto pairs = parse_address_list(text);
  if (pairs.empty()) __builtin_trap();  // never: at least one pair
  tovix::maillib::MimeHeaders headers = {{"To", utf8_lossy(text)}};
  (void)header_text(headers, "to");
  (void)normalise_date(utf8_lossy(text));
  (void)decode_header_words(utf8_lossy(text));
  return 0;
}
