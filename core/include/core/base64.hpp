#pragma once
// Base64 in the standard alphabet of RFC 4648, with "=" padding.
#include <optional>
#include <string>
#include <string_view>

namespace tovix::base64 {

std::string encode(std::string_view bytes);

// How forgiving decode() is. Both ignore the leftover bits of a last group of
// two or three characters, and both refuse a last group of one character.
enum class Decoding {
  // Only the alphabet, "=" only at the end and only as much as the last group
  // lacks (it may be left out), as the command-line decoders a shell command
  // hands Base64 to accept.
  strict,
  // Every byte outside the alphabet is skipped (line breaks, blanks, junk);
  // "=" after two or three characters of a group counts towards padding, and
  // padding that closes the group ends the text. As mail readers decode
  // message bodies and encoded words.
  lenient,
};

// The bytes `text` encodes, or nothing when it does not decode.
std::optional<std::string> decode(std::string_view text, Decoding how = Decoding::strict);

}  // namespace tovix::base64
