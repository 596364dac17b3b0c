#include "maillib/args.hpp"

#include "core/json.hpp"
#include "core/utf8.hpp"

namespace tovix::maillib {

std::string text_arg(const bj::object& req, std::string_view key) {
  auto it = req.find(key);
  if (it == req.end() || !it->value().is_string()) return {};
  return std::string(it->value().get_string());
}

MailResult<std::string> required_text_arg(const bj::object& req, std::string_view key) {
  std::string value = text_arg(req, key);
  if (utf8::trim(value).empty()) return std::unexpected(mail_value_error("缺参数 " + std::string(key)));
  return value;
}

std::optional<std::int64_t> int_arg(const bj::object& req, std::string_view key) {
  auto it = req.find(key);
  if (it == req.end()) return std::nullopt;
  return json::as_int64(it->value());
}

MailResult<std::vector<std::int64_t>> ids_arg(const bj::object& req) {
  std::vector<std::int64_t> ids;
  auto it = req.find("ids");
  if (it != req.end() && it->value().is_array()) {
    for (const auto& v : it->value().get_array())
      if (auto id = json::as_int64(v)) ids.push_back(*id);
  }
  if (ids.empty()) return std::unexpected(mail_value_error("缺参数 ids"));
  return ids;
}

bool flag_arg(const bj::object& req, std::string_view key) { return tri_flag_arg(req, key) == true; }

std::optional<bool> tri_flag_arg(const bj::object& req, std::string_view key) {
  auto it = req.find(key);
  if (it == req.end() || !it->value().is_bool()) return std::nullopt;
  return it->value().get_bool();
}

}  // namespace tovix::maillib
