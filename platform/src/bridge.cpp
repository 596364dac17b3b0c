// The command bridge's texts: the page-side script, the scripts that deliver
// events and channel messages, the reply envelope, and channel references.
#include <fmt/format.h>

#include <boost/json/parse.hpp>

#include "core/json.hpp"
#include "platform/backend.hpp"

namespace tovix::platform {

namespace {

std::string quoted(std::string_view s) {
  std::string out;
  json::append_quoted(out, s);
  return out;
}

// JSON text is a JavaScript expression; the two line separators that older
// engines refuse inside string literals are escaped as well.
std::string js_literal(const boost::json::value& v) {
  std::string text = json::write(v);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\xE2\x80\xA8") == 0) {
      out += "\\u2028";
      i += 2;
    } else if (text.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += "\\u2029";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

constexpr std::string_view kBridgeTemplate = R"JS((() => {
  if (window.__TOVIX_INTERNALS__) return;
  const label = @LABEL@;
  const post = (text) => @POST@;
  const listeners = new Map();
  const channels = new Map();
  let next = 1;
  const internals = {
    label,
    invoke(cmd, args) {
      return Promise.resolve(post(JSON.stringify({ cmd, args: args === undefined ? {} : args }))).then((text) => {
        const r = JSON.parse(text);
        if (r.ok) return r.value;
        throw r.error;
      });
    },
    channel(fn) {
      const id = next++;
      channels.set(id, fn);
      return id;
    },
    dropChannel(id) {
      channels.delete(id);
    },
    listen(event, fn) {
      const id = next++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, fn);
      return id;
    },
    unlisten(event, id) {
      const m = listeners.get(event);
      if (m) m.delete(id);
    },
    onEvent(event, payload) {
      const m = listeners.get(event);
      if (!m) return;
      for (const fn of [...m.values()]) {
        try {
          fn({ event, payload });
        } catch (e) {
          console.error(e);
        }
      }
    },
    onChannel(id, message) {
      const fn = channels.get(id);
      if (fn) fn(message);
    },
  };
  Object.defineProperty(window, "__TOVIX_INTERNALS__", { value: Object.freeze(internals) });
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view label, std::string_view post) {
  std::string s(kBridgeTemplate);
  auto put = [&](std::string_view key, std::string_view value) {
    auto at = s.find(key);
    s.replace(at, key.size(), value);
  };
  put("@LABEL@", quoted(label));
  put("@POST@", post);
  return s;
}

std::string event_script(std::string_view event, const boost::json::value& payload) {
  return fmt::format("window.__TOVIX_INTERNALS__ && window.__TOVIX_INTERNALS__.onEvent({}, {});", quoted(event),
                     js_literal(payload));
}

std::string channel_script(std::uint64_t id, const boost::json::value& message) {
  return fmt::format("window.__TOVIX_INTERNALS__ && window.__TOVIX_INTERNALS__.onChannel({}, {});", id,
                     js_literal(message));
}

std::string reply_text(const Result<boost::json::value>& result) {
  boost::json::object o;
  if (result) {
    o["ok"] = true;
    o["value"] = *result;
  } else {
    o["ok"] = false;
    boost::system::error_code ec;
    boost::json::value value;
    if (result.error().code == kRejectWithValue) value = boost::json::parse(result.error().message, ec);
    if (result.error().code == kRejectWithValue && !ec)
      o["error"] = std::move(value);
    else
      o["error"] = result.error().message;
  }
  return json::write(o);
}

Result<std::shared_ptr<Channel>> read_channel(const Invocation& call, std::string_view key) {
  auto bad = [&] {
    return fail("args", fmt::format("invalid args `{}` for command `{}`: expected a channel", key, call.command));
  };
  if (!call.args.is_object()) return bad();
  const auto* v = call.args.get_object().if_contains(key);
  if (!v || !v->is_object()) return bad();
  const auto* id = v->get_object().if_contains("__tovixChannel");
  if (!id) return bad();
  auto n = json::as_uint64(*id);
  if (!n || !call.open_channel) return bad();
  auto ch = call.open_channel(*n);
  if (!ch) return bad();
  return ch;
}

bool framework_command_allowed(const AppContext& context, std::string_view label, std::string_view id) {
  for (const auto& g : context.permissions) {
    bool window = std::ranges::any_of(g.windows, [&](const std::string& w) { return w == "*" || w == label; });
    if (window && std::ranges::find(g.commands, id) != g.commands.end()) return true;
  }
  return false;
}

}  // namespace tovix::platform
