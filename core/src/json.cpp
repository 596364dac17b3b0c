/*
 * Reads, queries and writes JSON on top of Boost.JSON. Parsing feeds the whole text through a
 * handler that collects values on a stack, and hands out the document only when no error was
 * found. The member readers share one lookup and differ in the type check they pass to it; the
 * optional ones first test for absence or null. Writing is one recursive walk that appends to a
 * single string, with finite doubles formatted so that they read back as doubles.
 */
#include "core/json.hpp"

#include <fmt/format.h>
#include <boost/json/basic_parser_impl.hpp>

#include <charconv>
#include <cmath>
#include <unordered_set>
#include <vector>

namespace tovix::json {

namespace {

std::string key_error(std::string_view key, std::string_view want) {
  return fmt::format("key `{}`: expected {}", key, want);
}

// basic_parser handler that builds the value as Boost.JSON's own parser does,
// except that numbers with a fraction or exponent (and integers too large for
// 64 bits) are read from their text with correct rounding: Boost.JSON 1.81
// reads some of them a unit in the last place off, so a number written as
// the shortest text of its value could read back as another value. With
// `refuse_duplicates` a key given twice in one object stops the parse.
struct ValueBuilder {
  static constexpr std::size_t max_object_size = bj::object::max_size();
  static constexpr std::size_t max_array_size = bj::array::max_size();
  static constexpr std::size_t max_key_size = bj::string::max_size();
  static constexpr std::size_t max_string_size = bj::string::max_size();

  explicit ValueBuilder(bool refuse) : refuse_duplicates(refuse) { stack.reset(); }

  bj::value_stack stack;
  bool refuse_duplicates;
  // One set of keys per object still open, innermost last, so {"a":{"a":1}} is accepted. It stays
  // empty unless duplicates are refused.
  std::vector<std::unordered_set<std::string>> objects;
  // `key` and `number` gather text that arrives in pieces; each must be empty again before the
  // next key or number starts.
  std::string key;
  std::string number;
  bool duplicate = false;
  std::string duplicate_key;

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code&) {
    if (refuse_duplicates) objects.emplace_back();
    return true;
  }
  bool on_object_end(std::size_t n, boost::system::error_code&) {
    if (refuse_duplicates) objects.pop_back();
    stack.push_object(n);
    return true;
  }
  bool on_array_begin(boost::system::error_code&) { return true; }
  bool on_array_end(std::size_t n, boost::system::error_code&) {
    stack.push_array(n);
    return true;
  }
  bool on_key_part(bj::string_view s, std::size_t, boost::system::error_code&) {
    if (refuse_duplicates) key.append(s.data(), s.size());
    stack.push_chars(s);
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, boost::system::error_code& ec) {
    if (refuse_duplicates) {
      key.append(s.data(), s.size());
      // The text compared is already unescaped, so a key spelled with an escape equals the same
      // key written plainly.
      if (!objects.back().insert(key).second) {
        duplicate = true;
        duplicate_key = key;
        // The code only stops the parser; parse_with tests `duplicate` first and reports the key
        // instead.
        ec = bj::error::syntax;
        return false;
      }
      key.clear();
    }
    stack.push_key(s);
    return true;
  }
  bool on_string_part(bj::string_view s, std::size_t, boost::system::error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, boost::system::error_code&) {
    stack.push_string(s);
    return true;
  }
  bool on_number_part(bj::string_view s, boost::system::error_code&) {
    number.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, bj::string_view, boost::system::error_code&) {
    // Drops pieces gathered by on_number_part: a leftover 12 in front of 0.5 would be read as
    // 120.5.
    number.clear();
    stack.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, bj::string_view, boost::system::error_code&) {
    number.clear();
    stack.push_uint64(u);
    return true;
  }
  bool on_double(double d, bj::string_view s, boost::system::error_code&) {
    // Joins the last piece to the earlier ones, so that from_chars sees the whole number and not
    // just its tail.
    number.append(s.data(), s.size());
    double exact = 0;
    auto [end, err] = std::from_chars(number.data(), number.data() + number.size(), exact);
    // Out of range (1e400): Boost.JSON's own reading stands.
    if (err == std::errc() && end == number.data() + number.size()) d = exact;
    number.clear();
    stack.push_double(d);
    return true;
  }
  bool on_bool(bool b, boost::system::error_code&) {
    stack.push_bool(b);
    return true;
  }
  bool on_null(boost::system::error_code&) {
    stack.push_null();
    return true;
  }
  // The default parse_options do not allow comments, so these two are here only because
  // basic_parser requires them of its handler.
  bool on_comment_part(bj::string_view, boost::system::error_code&) { return true; }
  bool on_comment(bj::string_view, boost::system::error_code&) { return true; }
};

Result<bj::value> parse_with(std::string_view text, bool refuse_duplicates) {
  bj::basic_parser<ValueBuilder> p{bj::parse_options{}, refuse_duplicates};
  boost::system::error_code ec;
  // `false` says that no more input follows, so text cut short, such as `[1,`, is an error and not
  // a pause.
  std::size_t used = p.write_some(false, text.data(), text.size(), ec);
  if (p.handler().duplicate) return fail("json", fmt::format("key `{}`: given twice", p.handler().duplicate_key));
  // The parser stops after the first complete value without an error of its own; this is what
  // refuses `{} x`.
  if (!ec && used < text.size()) ec = bj::error::extra_data;
  if (ec) return fail("json", fmt::format("not valid JSON: {}", ec.message()));
  // release needs exactly one finished value on the stack, hence its place after the error checks.
  return p.handler().stack.release();
}

// `check` returns an optional that is empty when the value has the wrong type. A null member
// counts as a wrong type, not as a missing key.
template <class T, class Check>
Result<T> read_member(const bj::object& o, std::string_view key, std::string_view want, Check check) {
  auto it = o.find(key);
  if (it == o.end()) return fail("json", fmt::format("key `{}`: missing", key));
  auto v = check(it->value());
  if (!v) return fail("json", key_error(key, want));
  return *v;
}

void write_value(std::string& out, const bj::value& v, int indent, int level);

void newline(std::string& out, int indent, int level) {
  out.push_back('\n');
  out.append(std::size_t(indent) * std::size_t(level), ' ');
}

// Appends `v` at nesting depth `level`. With an indent of 0 or less everything goes on one line;
// otherwise each element starts a line at `level + 1` and the closing bracket returns to `level`.
// With an indent of 2, elements at level 2 get 4 spaces.
void write_value(std::string& out, const bj::value& v, int indent, int level) {
  switch (v.kind()) {
    case bj::kind::null: out += "null"; return;
    case bj::kind::bool_: out += v.get_bool() ? "true" : "false"; return;
    case bj::kind::int64: out += fmt::format("{}", v.get_int64()); return;
    case bj::kind::uint64: out += fmt::format("{}", v.get_uint64()); return;
    case bj::kind::double_: out += format_double(v.get_double()); return;
    case bj::kind::string: append_quoted(out, v.get_string()); return;
    case bj::kind::array: {
      const auto& a = v.get_array();
      out.push_back('[');
      if (a.empty()) {
        out.push_back(']');
        return;
      }
      bool first = true;
      for (const auto& e : a) {
        if (!first) out.push_back(',');
        first = false;
        if (indent > 0) newline(out, indent, level + 1);
        write_value(out, e, indent, level + 1);
      }
      if (indent > 0) newline(out, indent, level);
      out.push_back(']');
      return;
    }
    case bj::kind::object: {
      const auto& o = v.get_object();
      out.push_back('{');
      if (o.empty()) {
        out.push_back('}');
        return;
      }
      bool first = true;
      for (const auto& kv : o) {
        if (!first) out.push_back(',');
        first = false;
        if (indent > 0) newline(out, indent, level + 1);
        append_quoted(out, kv.key());
        out += indent > 0 ? ": " : ":";
        write_value(out, kv.value(), indent, level + 1);
      }
      if (indent > 0) newline(out, indent, level);
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

Result<bj::value> parse(std::string_view text) { return parse_with(text, false); }

Result<bj::value> parse_strict(std::string_view text) { return parse_with(text, true); }

// Goes by value, not by stored kind: a uint64 up to INT64_MAX is accepted, a larger one gives
// nullopt. Doubles are refused even when whole, so 1.0 is not an integer here.
std::optional<std::int64_t> as_int64(const bj::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64() && v.get_uint64() <= std::uint64_t(INT64_MAX)) return std::int64_t(v.get_uint64());
  return std::nullopt;
}

std::optional<std::uint64_t> as_uint64(const bj::value& v) {
  if (v.is_uint64()) return v.get_uint64();
  // Without the sign test -1 would wrap to 18446744073709551615.
  if (v.is_int64() && v.get_int64() >= 0) return std::uint64_t(v.get_int64());
  return std::nullopt;
}

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
std::optional<double> as_number(const bj::value& v) {
  if (v.is_double()) return v.get_double();
  if (v.is_int64()) return double(v.get_int64());
  if (v.is_uint64()) return double(v.get_uint64());
  return std::nullopt;
}

Result<std::string> get_string(const bj::object& o, std::string_view key) {
  return read_member<std::string>(o, key, "a string", [](const bj::value& v) -> std::optional<std::string> {
    if (!v.is_string()) return std::nullopt;
    return std::string(v.get_string());
  });
}

Result<bool> get_bool(const bj::object& o, std::string_view key) {
  return read_member<bool>(o, key, "a boolean", [](const bj::value& v) -> std::optional<bool> {
    if (!v.is_bool()) return std::nullopt;
    return v.get_bool();
  });
}

Result<std::int64_t> get_int64(const bj::object& o, std::string_view key) {
  return read_member<std::int64_t>(o, key, "an integer", as_int64);
}

Result<std::uint64_t> get_uint64(const bj::object& o, std::string_view key) {
  return read_member<std::uint64_t>(o, key, "a non-negative integer", as_uint64);
}

Result<double> get_number(const bj::object& o, std::string_view key) {
  return read_member<double>(o, key, "a number", as_number);
}

// The pointer leads into `o`, so it is valid only while `o` lives and is not changed. The same
// holds for get_array.
Result<const bj::object*> get_object(const bj::object& o, std::string_view key) {
  return read_member<const bj::object*>(o, key, "an object",
                                        [](const bj::value& v) -> std::optional<const bj::object*> {
                                          if (!v.is_object()) return std::nullopt;
                                          return &v.get_object();
                                        });
}

Result<const bj::array*> get_array(const bj::object& o, std::string_view key) {
  return read_member<const bj::array*>(o, key, "an array", [](const bj::value& v) -> std::optional<const bj::array*> {
    if (!v.is_array()) return std::nullopt;
    return &v.get_array();
  });
}

namespace {
// A missing key and an explicit null both give an empty optional without calling `get`. A value of
// the wrong type still reaches `get` and fails its check. The return type takes its payload type
// from the Result that `get` returns.
template <class Get>
auto optional_read(const bj::object& o, std::string_view key, Get get)
    -> Result<std::optional<typename decltype(get(o, key))::value_type>> {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return std::nullopt;
  return TOVIX_TRY(get(o, key));
}
}  // namespace

Result<std::optional<std::string>> opt_string(const bj::object& o, std::string_view key) {
  return optional_read(o, key, get_string);
}
Result<std::optional<bool>> opt_bool(const bj::object& o, std::string_view key) {
  return optional_read(o, key, get_bool);
}
Result<std::optional<std::int64_t>> opt_int64(const bj::object& o, std::string_view key) {
  return optional_read(o, key, get_int64);
}

std::string format_double(double d) {
  // JSON has no form for NaN or the infinities, so they do not survive a round trip.
  if (!std::isfinite(d)) return "null";
  char buf[64];
  // Plain digits from 1e-5 up to 1e16 (so Unix times read "1700000000.0"),
  // the exponent form outside that range; shortest round trip either way.
  double mag = std::fabs(d);
  // Zero needs its own test, being below 1e-5. The upper bound also keeps the fixed form short
  // enough for `buf`: 1e300 would take 301 digits.
  bool plain = mag == 0 || (mag >= 1e-5 && mag < 1e16);
  auto res = plain ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed)
                   : std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, res.ptr);
  // Without a point or exponent the text would read back as an integer: 5 becomes "5.0" and
  // negative zero "-0.0", while "1e+16" is left as it is.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

void append_quoted(std::string& out, std::string_view s) {
  out.push_back('"');
  // Unsigned, so that UTF-8 bytes from 0x80 up are copied unchanged; as signed chars they would be
  // negative and land in the control-character branch.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", unsigned(c));
        } else {
          out.push_back(char(c));
        }
    }
  }
  out.push_back('"');
}

std::string write(const bj::value& v) {
  std::string out;
  write_value(out, v, 0, 0);
  return out;
}

// An indent of 0 gives the same text as `write`.
std::string write_pretty(const bj::value& v, int indent) {
  std::string out;
  write_value(out, v, indent, 0);
  return out;
}

}  // namespace tovix::json
