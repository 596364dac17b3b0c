/*
 * Shows web pages in a child view laid over the main window and puts each address through the web
 * policy before it loads. Commands arrive as tasks and are posted to the main thread, where the
 * one view lives in a slot; the name lookup for web_open runs before that, since it may block. The
 * opened and current addresses sit in a locked state shared with the view's handlers, which check
 * every navigation and report loading and refusals to the page as "web-state" events. web_open has
 * to record the opened address before it navigates, because the navigation handler reads it.
 */
#include "app/windows/web_panel.hpp"

#include <spdlog/spdlog.h>

#include <future>

#include "app/bridge/commands.hpp"
#include "app/start/deep_links.hpp"
#include "app/state/app_state.hpp"
#include "app/state/paths.hpp"
#include "app/windows/main_window.hpp"
#include "core/guarded.hpp"
#include "core/runtime.hpp"
#include "web/panel_route.hpp"
#include "web/state.hpp"

namespace tovix::app {

namespace bj = boost::json;

namespace {

constexpr std::string_view kPanelWindow = "main";

// The panel's view. Touched on the main thread only.
struct PanelSlot {
  // Empty until the first web_open and again after web_close; the other commands then do nothing
  // but still resolve.
  std::shared_ptr<platform::ChildView> view;
};

std::shared_ptr<web::WebState> web_state(platform::AppHandle& app) { return app.states().get_or_make<web::WebState>(); }

std::string href_or_empty(const std::optional<url::Url>& u) { return u ? u->href() : std::string(); }

void emit_state(platform::AppHandle& app, std::string url, bool loading, std::optional<std::string> refused = {},
                std::optional<std::string> target = {}) {
  bj::object e;
  e["url"] = std::move(url);
  e["loading"] = loading;
  e["refused"] = refused ? bj::value(*refused) : bj::value(nullptr);
  // The target is sent only together with a refusal; on its own it becomes null.
  e["target"] = refused && target ? bj::value(*target) : bj::value(nullptr);
  (void)app.emit_to(kPanelWindow, "web-state", std::move(e));
}

// {x, y, w, h} or [x, y, w, h], checked by the dispatcher already; width
// and height below 1 are raised to 1.
platform::Rect read_rect(const bj::value& v) {
  platform::Rect r;
  if (v.is_array()) {
    const auto& a = v.get_array();
    r = {a[0].to_number<double>(), a[1].to_number<double>(), a[2].to_number<double>(), a[3].to_number<double>()};
  } else {
    const auto& o = v.get_object();
    r = {o.at("x").to_number<double>(), o.at("y").to_number<double>(), o.at("w").to_number<double>(),
         o.at("h").to_number<double>()};
  }
  r.w = std::max(r.w, 1.0);
  r.h = std::max(r.h, 1.0);
  return r;
}

// The refusal of an address under the lock: the event tells what still shows.
void tell_refusal(platform::AppHandle& app, const web::WebPanelState& s, std::string refusal, std::string target) {
  emit_state(app, href_or_empty(s.current), false, std::move(refusal), std::move(target));
}

platform::ChildViewOptions panel_options(platform::AppHandle& app, const url::Url& address, platform::Rect rect) {
  platform::AppHandle* handle = &app;
  // The handlers below hold this shared pointer, so the state lives as long as they do.
  auto state = web_state(app);
  platform::ChildViewOptions o;
  o.url = address.href();
  o.rect = rect;
  // The panel gets a folder of its own under the data directory; if there is none, the option
  // keeps its default.
  if (auto dir = data_dir()) o.data_dir = (*dir / "web-panel").string();
  o.on_navigation = [handle, state](const std::string& text) {
    // The policy is built anew for each navigation, so a resolver set in the meantime takes effect
    // without rebuilding the view.
    auto config = web_policy(*handle);
    return state->with_lock([&](web::WebPanelState& s) {
      auto target = url::parse(text);
      std::optional<std::string> refusal;
      if (!target)
        refusal = std::string(web::kBadAddressText);
      else
        refusal = web::check_web_url(config, *target, s.opened ? &*s.opened : nullptr);
      if (refusal) tell_refusal(*handle, s, *refusal, text);
      // False stops the navigation. The page has then been told the refused address and the one
      // still showing.
      return !refusal;
    });
  };
  o.on_load = [handle, state](const std::string& text, bool loading) {
    // The current address moves when a load starts, not when it ends; text that does not parse
    // leaves the former one in place. tell_refusal reports this value.
    if (loading) {
      auto parsed = url::parse(text);
      state->with_lock([&](web::WebPanelState& s) {
        if (parsed) s.current = std::move(*parsed);
      });
    }
    emit_state(*handle, text, loading);
  };
  // A new window's address loads in the panel, after the request is
  // answered, and passes the navigation handler there.
  o.on_new_window = [handle](const std::string& text) {
    // The slot is looked up when the task runs, as the panel may have been closed since the
    // request.
    post_main([handle, text] {
      auto slot = handle->states().get_or_make<PanelSlot>();
      if (slot->view) (void)slot->view->navigate(text);
    });
  };
  return o;
}

// `named` is check_name_addresses' answer for the address, found before on
// the command's own thread.
void web_open(platform::AppHandle& app, const bj::object& args, const std::optional<std::string>& named, Reply reply) {
  auto address = url::parse(args.at("url").get_string());
  if (!address) return reply.reject(std::string(web::kBadAddressText));
  std::optional<url::Url> candidate;
  // Only a localhost name becomes a candidate. It is handed to the check as the opened address,
  // and once accepted it is kept so that later navigations are checked against it.
  if (address->host && web::is_localhost_name(*address->host)) candidate = *address;
  auto config = web_policy(app);
  auto state = web_state(app);
  auto refusal = web::check_web_url(config, *address, candidate ? &*candidate : nullptr);
  // The policy's own refusal comes first; the lookup's answer counts only when the policy has no
  // objection.
  if (!refusal) refusal = named;
  if (refusal) {
    state->with_lock([&](web::WebPanelState& s) { tell_refusal(app, s, *refusal, address->href()); });
    return reply.reject(*refusal);
  }
  // Set before the view navigates or is built, since on_navigation reads it. An address that is
  // not localhost empties it, so an earlier local address no longer counts.
  state->with_lock([&](web::WebPanelState& s) { s.opened = candidate; });
  platform::Rect rect = read_rect(args.at("rect"));
  auto slot = app.states().get_or_make<PanelSlot>();
  // An existing view is moved and navigated, which keeps its history; a new one is built only when
  // the slot is empty.
  if (slot->view) {
    (void)slot->view->place(rect);
    if (auto went = slot->view->navigate(address->href()); !went) return reply.reject(went.error().message);
    return reply.resolve(nullptr);
  }
  auto main = app.get_window(kPanelWindow);
  if (!main) return reply.reject("主窗口不在");
  auto made = main->add_child_view(panel_options(app, *address, rect));
  if (!made) return reply.reject(made.error().message);
  // The slot is filled only on success, so after a failed build the next web_open tries again.
  slot->view = std::move(*made);
  reply.resolve(nullptr);
}

void web_close(platform::AppHandle& app) {
  auto slot = app.states().get_or_make<PanelSlot>();
  // The slot is emptied before destroy(), so code that runs during the teardown finds no view to
  // use.
  if (auto view = std::exchange(slot->view, nullptr)) (void)view->destroy();
  // Both addresses are forgotten, so the next refusal does not name a page from the closed panel.
  web_state(app)->with_lock([](web::WebPanelState& s) { s = {}; });
  emit_state(app, "", false);
}

// The bodies are tasks; the view lives on the main thread, so each goes there.
void on_main(CommandCall call, void (*body)(CommandCall&)) {
  // The call moves to the heap so that its arguments and reply live until the main thread gets to
  // the body.
  auto shared = std::make_shared<CommandCall>(std::move(call));
  post_main([shared, body] { body(*shared); });
}

Guarded<decltype(web::PolicyConfig::resolve)>& resolver_override() {
  // Built on first use, so it does not depend on the order in which static objects are
  // initialised.
  static Guarded<decltype(web::PolicyConfig::resolve)> r;
  return r;
}

}  // namespace

void set_web_resolver(decltype(web::PolicyConfig::resolve) resolve) {
  resolver_override().with_lock([&](auto& r) { r = std::move(resolve); });
}

web::PolicyConfig web_policy(platform::AppHandle& app) {
  web::PolicyConfig c;
  c.resolve = resolver_override().read([](const auto& r) { return r; });
  // An override set through set_web_resolver wins; otherwise the system's resolver is used.
  if (!c.resolve) c.resolve = web::resolve_system;
  c.own_domains = {TOVIX_OWN_WEB_HOST_1, TOVIX_OWN_WEB_HOST_2};
  const auto& config = app.context().config;
  // The config is walked step by step because any level may be missing or of another type; the dev
  // server is set only when build.devUrl is a string that parses.
  if (const auto* o = config.if_object()) {
    if (const auto* build = o->if_contains("build"); build && build->is_object()) {
      if (const auto* dev = build->get_object().if_contains("devUrl"); dev && dev->is_string()) {
        if (auto u = url::parse(dev->get_string())) c.dev_server = std::move(*u);
      }
    }
  }
  platform::AppHandle* handle = &app;
  // A function, not a value: the server is read from the settings at each call, so a change there
  // applies to policies already built. Without settings it is empty.
  c.server = [handle]() -> std::string {
    auto state = app_state(*handle);
    return state && state->settings ? state->settings->snapshot().server : std::string();
  };
  return c;
}

std::shared_ptr<link::WebPanel> web_panel_route(platform::AppHandle& app) {
  platform::AppHandle* handle = &app;
  // Must not be called on the main thread: the wait would block the very task it waits for until
  // the time ran out.
  return web::panel_route(web_policy(app), [handle](const std::string& text) -> Status {
    // The runner waits on a thread of the blocking pool; the window is the main thread's.
    auto done = std::make_shared<std::promise<Status>>();
    // The future is taken before the task is posted. The promise is shared because the task may
    // still run after the ten seconds are over and needs something to set.
    auto answer = done->get_future();
    post_main([handle, text, done] {
      open_main_window(*handle);
      done->set_value(handle->emit_to(kPanelWindow, "open-page", bj::value(text)));
    });
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
      return fail("window", "the main window did not answer");
    return answer.get();
  });
}

void register_web_commands() {
  register_command_body("web_open", [](CommandCall call) {
    // The name's addresses are looked up here, off the window's thread.
    std::optional<std::string> named;
    // An address that does not parse leaves named empty; web_open parses it again and rejects it
    // there.
    if (auto address = url::parse(call.args.at("url").get_string()))
      named = web::check_name_addresses(web_policy(*call.app), *address);
    auto shared = std::make_shared<CommandCall>(std::move(call));
    post_main([shared, named] { web_open(*shared->app, shared->args, named, std::move(shared->reply)); });
  });
  register_command_body("web_place", [](CommandCall call) {
    on_main(std::move(call), [](CommandCall& c) {
      auto slot = c.app->states().get_or_make<PanelSlot>();
      // read_rect raises width and height to at least 1, so a collapsed panel area still gives the
      // view a usable size.
      if (slot->view) (void)slot->view->place(read_rect(c.args.at("rect")));
      c.reply.resolve(nullptr);
    });
  });
  register_command_body("web_show", [](CommandCall call) {
    on_main(std::move(call), [](CommandCall& c) {
      auto slot = c.app->states().get_or_make<PanelSlot>();
      if (slot->view) (void)slot->view->set_visible(c.args.at("on").as_bool());
      c.reply.resolve(nullptr);
    });
  });
  register_command_body("web_nav", [](CommandCall call) {
    on_main(std::move(call), [](CommandCall& c) {
      auto slot = c.app->states().get_or_make<PanelSlot>();
      if (slot->view) {
        const auto& action = c.args.at("action").get_string();
        // Any action other than back and forward reloads the page.
        if (action == "back")
          (void)slot->view->back();
        else if (action == "forward")
          (void)slot->view->forward();
        else
          (void)slot->view->reload();
      }
      c.reply.resolve(nullptr);
    });
  });
  register_command_body("web_close", [](CommandCall call) {
    // Closing twice does no harm: with an empty slot only the state is reset and the page told
    // again.
    on_main(std::move(call), [](CommandCall& c) {
      web_close(*c.app);
      c.reply.resolve(nullptr);
    });
  });
}

}  // namespace tovix::app
