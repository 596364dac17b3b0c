// The framework commands of the app, autostart, event, path and window modules
// that the pages use. The permission table has been checked before these run.
#include <fmt/format.h>

#include "core/fs.hpp"
#include "core/json.hpp"
#include "platform/autostart.hpp"
#include "platform/backend.hpp"

namespace tovix::platform {

namespace bj = boost::json;

namespace {

Result<bj::value> not_here(std::string_view id) {
  return fail("not_available", fmt::format("{} is not available on this system", id));
}

Result<std::string> text_arg(const Invocation& call, std::string_view key) {
  if (!call.args.is_object())
    return fail("args", fmt::format("invalid args `{}` for command `{}`: expected an object", key, call.command));
  auto r = json::get_string(call.args.get_object(), key);
  if (!r)
    return fail("args", fmt::format("invalid args `{}` for command `{}`: {}", key, call.command, r.error().message));
  return r;
}

bj::value payload_arg(const Invocation& call) {
  if (!call.args.is_object()) return nullptr;
  const auto* p = call.args.get_object().if_contains("payload");
  return p ? *p : bj::value(nullptr);
}

template <class T>
Result<bj::value> to_json(Result<T> r) {
  if (!r) return std::unexpected(r.error());
  return bj::value_from(*r);
}

Result<bj::value> done(Status s) {
  if (!s) return std::unexpected(s.error());
  return bj::value(nullptr);
}

Result<bj::value> window_command(AppHandle& app, const Invocation& call, std::string_view op) {
  std::string label = call.window;
  if (call.args.is_object()) {
    if (const auto* l = call.args.get_object().if_contains("label"); l && l->is_string())
      label = std::string(l->get_string());
  }
  auto w = app.get_window(label);
  if (!w) return fail("window", fmt::format("window not found: {}", label));
  if (op == "show") return done(w->show());
  if (op == "hide") return done(w->hide());
  if (op == "set_focus") return done(w->set_focus());
  if (op == "close") return done(w->close());
  if (op == "minimize") return done(w->minimize());
  if (op == "toggle_maximize" || op == "internal_toggle_maximize") {
    bool maximized = TOVIX_TRY(w->is_maximized());
    return done(maximized ? w->unmaximize() : w->maximize());
  }
  if (op == "is_maximized") return to_json(w->is_maximized());
  if (op == "is_minimized") return to_json(w->is_minimized());
  if (op == "is_visible") return to_json(w->is_visible());
  if (op == "title") return to_json(w->title());
  if (op == "scale_factor") return to_json(w->scale_factor());
  if (op == "inner_size") {
    auto s = TOVIX_TRY(w->inner_size());
    return bj::value(bj::object{{"width", s.width}, {"height", s.height}});
  }
  if (op == "outer_position") {
    auto p = TOVIX_TRY(w->outer_position());
    return bj::value(bj::object{{"x", p.x}, {"y", p.y}});
  }
  return not_here(call.command);
}

// Start at log-in through the XDG autostart entry, which starts this very
// program with the autostart plugin's arguments.
Result<bj::value> autostart_command(AppHandle& app, std::string_view op) {
  const AppContext& ctx = app.context();
  auto entry = TOVIX_TRY(autostart_entry_path(ctx.identifier));
  if (op == "is_enabled") return bj::value(autostart_entry_enabled(entry));
  if (op == "disable") return done(remove_autostart_entry(entry));
  if (op == "enable") {
    std::error_code ec;
    auto program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("autostart", fmt::format("cannot tell where this program is: {}", ec.message()));
    return done(
        write_autostart_entry(entry, ctx.product_name, autostart_program_path(program), app.plugin_args("autostart")));
  }
  return not_here(fmt::format("plugin:autostart|{}", op));
}

Result<bj::value> run(AppHandle& app, const Invocation& call) {
  std::string_view id = call.command;
  auto bar = id.find('|');
  if (bar == id.npos) return not_here(id);
  std::string_view module = id.substr(7, bar - 7);  // after "plugin:"
  std::string_view op = id.substr(bar + 1);
  const AppContext& ctx = app.context();
  if (module == "app") {
    if (op == "name") return bj::value(ctx.product_name);
    if (op == "version") return bj::value(ctx.version);
    if (op == "identifier") return bj::value(ctx.identifier);
    return not_here(id);
  }
  if (module == "event") {
    // Listening is kept by the page itself; native events reach every listener.
    if (op == "listen" || op == "unlisten") return bj::value(nullptr);
    if (op == "emit") {
      auto event = TOVIX_TRY(text_arg(call, "event"));
      app.emit(event, payload_arg(call));
      return bj::value(nullptr);
    }
    if (op == "emit_to") {
      auto target = TOVIX_TRY(text_arg(call, "target"));
      auto event = TOVIX_TRY(text_arg(call, "event"));
      return done(app.emit_to(target, event, payload_arg(call)));
    }
    return not_here(id);
  }
  if (module == "path") {
    if (op == "resolve_directory") {
      auto dir = TOVIX_TRY(text_arg(call, "directory"));
      if (dir != "home") return not_here(fmt::format("{} ({})", id, dir));
      auto home = home_folder();
      if (!home) return fail("path", "no home folder");
      return bj::value(home->string());
    }
    return not_here(id);
  }
  if (module == "window") return window_command(app, call, op);
  if (module == "autostart") {
    if (!app.has_plugin("autostart")) return not_here(id);
    return autostart_command(app, op);
  }
  return not_here(id);
}

}  // namespace

void run_framework_command(AppHandle& app, Invocation call) { call.reply(run(app, call)); }

}  // namespace tovix::platform
