#include "link/link_message.hpp"

#include "core/json.hpp"

namespace tovix::link {

namespace bj = boost::json;

LinkMessage read_link_message(std::string_view data) {
  LinkMessage m;
  auto parsed = json::parse(data);
  if (!parsed) return m;
  const bj::object* o = parsed->if_object();
  if (!o) return m;
  const bj::value* type = o->if_contains("type");
  if (!type || !type->is_string()) return m;
  std::string_view t = type->get_string();
  if (t == "call") {
    m.kind = LinkMessage::Kind::call;
  } else if (t == "answer") {
    m.kind = LinkMessage::Kind::answer;
  } else if (t == "welcome") {
    m.kind = LinkMessage::Kind::welcome;
    if (const bj::value* p = o->if_contains("prefix"); p && p->is_string()) m.prefix = p->get_string();
    return m;
  } else {
    return m;
  }
  m.value = std::move(*parsed);
  return m;
}

}  // namespace tovix::link
