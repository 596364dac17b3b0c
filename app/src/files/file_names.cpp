// The safe file name: no control characters, none of <>:"/\|?*, no leading
// or trailing dots and spaces, and no device name of DOS kept as it is.
#include "app/files/file_names.hpp"

#include "core/ascii.hpp"
#include "core/utf8.hpp"

namespace tovix::app {

namespace {

constexpr std::string_view kUnsafe = "<>:\"/\\|?*";

bool reserved_stem(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  for (auto& c : stem) c = static_cast<char>(ascii::to_upper(c));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

std::string sanitize_file_name(std::string_view text) {
  if (auto cut = text.find_last_of("/\\"); cut != std::string_view::npos) text = text.substr(cut + 1);
  std::string replaced;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    char32_t c = utf8::next_scalar(text, i);
    bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    if (control || (c < 0x80 && kUnsafe.find(static_cast<char>(c)) != std::string_view::npos)) {
      replaced += '_';
    } else if (c == 0xFFFD) {
      utf8::append(replaced, c);
    } else {
      replaced.append(text.substr(start, i - start));
    }
  }
  auto first = replaced.find_first_not_of(". ");
  if (first == std::string::npos) return "文件";
  auto last = replaced.find_last_not_of(". ");
  std::string name = replaced.substr(first, last - first + 1);
  return reserved_stem(name) ? "_" + name : name;
}

}  // namespace tovix::app
