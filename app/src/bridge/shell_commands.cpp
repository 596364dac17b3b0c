// The shell's own commands that run on the main thread: identity and server
// address, sign-out, outside addresses, the main window and its page's
// readiness, the pending link, the pet's preferences and visibility as the
// pages read them, the text scale, showing a file, the push-to-talk switch.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "app/bridge/commands.hpp"
#include "app/bridge/shell.hpp"
#include "app/start/deep_links.hpp"
#include "app/state/app_state.hpp"
#include "app/state/states.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/navigation.hpp"
#include "app/windows/tray.hpp"
#include "cloud/api.hpp"
#include "core/version.hpp"

namespace tovix::app {

namespace bj = boost::json;

namespace {

using Answer = Result<bj::value>;

// A missing key reads as JSON null, kept in a static so that the returned reference stays valid.
// Boost.JSON's get_ accessors do not test the kind, so get_string and get_bool in these bodies
// depend on check_args having passed the required keys.
const bj::value& arg(const CommandCall& call, std::string_view key) {
  static const bj::value null;
  const auto* v = call.args.if_contains(key);
  return v ? *v : null;
}

Answer app_info(const CommandCall& call) {
  auto state = app_state(*call.app);
  if (!state) return app_state_missing("app_info");
  bj::object o;
  o["version"] = kVersion;
  o["client"] = cloud::client_header_value();
  o["server"] = state->settings->snapshot().server;
  o["device"] = device_display_name();
  return o;
}

Answer server_get(const CommandCall& call) {
  auto state = app_state(*call.app);
  if (!state) return app_state_missing("server_get");
  return bj::value(state->settings->snapshot().server);
}

Answer server_set(const CommandCall& call) {
  auto state = app_state(*call.app);
  if (!state) return app_state_missing("server_set");
  auto stored = cloud::check_server_address(*state->session, arg(call, "url").get_string());
  if (!stored) return fail("server", stored.error().message);
  return bj::value(*stored);
}

Answer session_clear(const CommandCall& call) {
  auto state = app_state(*call.app);
  if (!state) return app_state_missing("session_clear");
  state->session->store->clear_session();
  return nullptr;
}

// The address rule is applied before the system is asked to open anything.
Answer open_external(const CommandCall& call) {
  std::string_view text = arg(call, "url").get_string();
  if (!may_open_outside(text)) return fail("url", "只能打开网址");
  TOVIX_TRY(shell_open(*call.app, text));
  return nullptr;
}

Answer show_main_window(const CommandCall& call) {
  open_main_window(*call.app);
  return nullptr;
}

// Calls from the other windows are answered with null and change nothing. For the main window, the
// page's readiness releases the rest of the start: the window, the pet and the tray page.
Answer window_ready(const CommandCall& call) {
  if (call.window != kMainLabel) return nullptr;
  auto& app = *call.app;
  bool signed_in = arg(call, "signedIn").get_bool();
  // The window is left unrevealed only on a hidden start with a signed-in user; a hidden start
  // with signedIn false still reveals it.
  if (!(shell_flags(app).start_hidden && signed_in)) {
    if (auto main = app.get_window(kMainLabel)) reveal_main_window(app, *main);
  }
  // The mark is set before the pet's preferences are applied, so code run by apply_pet_prefs
  // already finds main_ready true.
  app.states().get_or_make<pet::Pet>()->with_lock([](pet::PetState& pet) { pet.main_ready = true; });
  app_services(app).apply_pet_prefs(app);
  load_tray_page_later(app);
  return nullptr;
}

// Answers the pair as a two-element array, or null when no link waits or another window asks.
Answer link_take(const CommandCall& call) {
  if (call.window != kMainLabel) return nullptr;
  auto link = take_pending_link(*call.app->states().get_or_make<Pending>());
  if (!link) return nullptr;
  return bj::array{bj::value(link->first), bj::value(link->second)};
}

Answer pet_prefs(const CommandCall& call) {
  auto state = app_state(*call.app);
  if (!state) return app_state_missing("pet_prefs");
  return serialize_pet_prefs(state->settings->snapshot());
}

Answer pet_showing(const CommandCall& call) {
  bool showing = call.app->states().get_or_make<pet::Pet>()->read(
      [](const pet::PetState& pet) { return pet.placed && !pet.hidden; });
  return bj::value(showing);
}

Answer text_scale(const CommandCall& call) {
  auto factor = call.app->text_scale_factor();
  return bj::value(factor ? *factor : 1.0);
}

Answer file_reveal(const CommandCall& call) {
  TOVIX_TRY(require_main_window(call.window));
  std::filesystem::path path(std::string(arg(call, "path").get_string()));
  std::error_code ec;
  // The error_code forms do not throw: a path that cannot be examined makes exists return false
  // and gets the same answer as a missing file. Directories are refused too.
  if (path.empty() || !std::filesystem::exists(path, ec) || std::filesystem::is_directory(path, ec))
    return fail("file", "文件不在了");
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) return fail("file", "文件不在了");
  // lexically_normal works on the text alone: /a/b/../c.txt becomes /a/c.txt, and symbolic links
  // are not resolved.
  auto shown = call.app->reveal_file(absolute.lexically_normal().string());
  if (!shown) return fail("file", shown.error().message);
  return nullptr;
}

// The flag is set first, then the hold is reset, then the hook starts, so the new thread begins
// with the flag already on and the reset done.
Answer talk_hold_set(const CommandCall& call) {
  auto& app = *call.app;
  bool on = arg(call, "on").get_bool();
  shell_flags(app).talk_enabled = on;
  const Services& services = app_services(app);
  services.reset_talk_hold();
  if (on) {
    try {
      // The hook is copied into the detached thread, which may outlive this call; the app is only
      // pointed to and has to outlive the thread.
      std::thread([handle = &app, hook = services.talk_hook] { hook(*handle); }).detach();
    } catch (const std::system_error& e) {
      spdlog::error("the push-to-talk thread did not start: {}", e.what());
    }
  }
  return nullptr;
}

}  // namespace

void register_shell_commands() {
  const std::pair<std::string_view, Answer (*)(const CommandCall&)> bodies[] = {
      {"app_info", app_info},           {"server_get", server_get},       {"server_set", server_set},
      {"session_clear", session_clear}, {"open_external", open_external}, {"show_main_window", show_main_window},
      {"window_ready", window_ready},   {"link_take", link_take},         {"pet_prefs", pet_prefs},
      {"pet_showing", pet_showing},     {"text_scale", text_scale},       {"file_reveal", file_reveal},
      {"talk_hold_set", talk_hold_set},
  };
  // These bodies return their result directly, so it is sent at once as the answer. A command
  // added here needs a row in kCommands too.
  for (auto [name, body] : bodies) register_command_body(name, [body](CommandCall call) { call.reply(body(call)); });
}

}  // namespace tovix::app
