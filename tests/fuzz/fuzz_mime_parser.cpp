// libFuzzer target: the MIME parser and everything that reads a parsed tree
// (body text with HTML to text, header values, parameters).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "maillib/mime.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovix::maillib;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  MimePart message = parse_mime_message(bytes);
  (void)message_body_text(message);
  for (const char* h : {"From", "To", "Cc", "Subject", "Date", "Message-ID"}) (void)header_text(message.headers, h);
  (void)content_type_param(message.headers, "boundary");
  (void)content_type_param(message.headers, "name");
  (void)html_to_text(bytes);
  (void)replace_bracketed_urls(decode_html_entities(utf8_lossy(bytes)), " ");
  (void)decode_imap_utf7(bytes);
  return 0;
}
