#include "handlib/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <cstring>

#include "core/json.hpp"
#include "core/utf8.hpp"
#include "handlib/hand.hpp"

namespace tovix::handlib {

bool json_truthy(const bj::value& v) {
  switch (v.kind()) {
    case bj::kind::null: return false;
    case bj::kind::bool_: return v.get_bool();
    case bj::kind::int64: return v.get_int64() != 0;
    case bj::kind::uint64: return v.get_uint64() != 0;
    case bj::kind::double_: return v.get_double() != 0.0;
    case bj::kind::string: return !v.get_string().empty();
    case bj::kind::array: return !v.get_array().empty();
    case bj::kind::object: return !v.get_object().empty();
  }
  return false;
}

std::string json_to_py_text(const bj::value& v) {
  switch (v.kind()) {
    case bj::kind::null: return "None";
    case bj::kind::bool_: return v.get_bool() ? "True" : "False";
    case bj::kind::string: return std::string(v.get_string());
    default: return json_to_text(v);
  }
}

std::string json_to_py_text_opt(const bj::value* v) {
  if (!v || !json_truthy(*v)) return {};
  return json_to_py_text(*v);
}

std::string json_to_text(const bj::value& v) { return json::write(v); }

bj::object hand_error_result(const bj::value& id, std::string_view text) {
  bj::object r;
  r["type"] = "result";
  r["id"] = id;
  r["ok"] = false;
  r["error"] = text;
  return r;
}

std::string crlf_to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string hand_cut_text(std::string_view text) {
  if (utf8::count(text) <= 20'000) return std::string(text);
  std::string out(utf8::first(text, 10'000));
  out += kCutMarker;
  out += utf8::last(text, 10'000);
  return out;
}

IoErrorText io_error_text(const std::error_code& ec) {
  if (ec.category() != std::system_category() && ec.category() != std::generic_category())
    return {"OSError", ec.message()};
  const char* cls = "OSError";
  switch (ec.value()) {
    case ENOENT: cls = "FileNotFoundError"; break;
    case EACCES:
    case EPERM: cls = "PermissionError"; break;
    case ECONNREFUSED: cls = "ConnectionRefusedError"; break;
    case ECONNRESET: cls = "ConnectionResetError"; break;
    case ECONNABORTED: cls = "ConnectionAbortedError"; break;
    case EPIPE: cls = "BrokenPipeError"; break;
    case EEXIST: cls = "FileExistsError"; break;
    case ENOTDIR: cls = "NotADirectoryError"; break;
    case EISDIR: cls = "IsADirectoryError"; break;
    case ETIMEDOUT: cls = "TimeoutError"; break;
    default: break;
  }
  return {cls, "[Errno " + std::to_string(ec.value()) + "] " + std::strerror(ec.value())};
}

std::string hand_error_text(const std::error_code& ec) {
  auto t = io_error_text(ec);
  std::string msg = utf8::lossy(t.message);
  return t.class_name + ": " + std::string(utf8::first(msg, 300));
}

std::string lower_unicode(std::string_view text) {
  std::string valid = utf8::lossy(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), int32_t(valid.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace tovix::handlib
