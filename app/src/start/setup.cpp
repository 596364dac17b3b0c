// The set-up step: everything that lives for the whole process, in order.
#include <spdlog/spdlog.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/bridge/shell.hpp"
#include "app/services/link_services.hpp"
#include "app/start/deep_links.hpp"
#include "app/start/hooks.hpp"
#include "app/state/app_state.hpp"
#include "app/state/cloud_settings.hpp"
#include "app/state/paths.hpp"
#include "app/state/settings.hpp"
#include "app/state/states.hpp"
#include "app/windows/main_window.hpp"
#include "cloud/session.hpp"
#include "platform/protect.hpp"

namespace tovix::app {

namespace {

// The host names under which the service's own web pages are served.
constexpr std::string_view kOwnWebHosts[] = {TOVIX_OWN_WEB_HOST_1, TOVIX_OWN_WEB_HOST_2};

// Each label both names the window when it is built and finds it again through get_window, so the
// two uses must agree.
constexpr std::string_view kTrayLabel = "tray";
constexpr std::string_view kPetLabel = "pet";

// States are keyed by type, so there is one record per T and the first one stays.
template <class T>
void put_state(platform::AppHandle& app, std::shared_ptr<T> state) {
  if (!app.states().put(std::type_index(typeid(T)), std::move(state)))
    spdlog::warn("the set-up step ran twice: the second {} is dropped", typeid(T).name());
}

// The flyout is built at start but its page is not loaded with it; load_tray_page_later does that
// after a delay.
Result<std::shared_ptr<platform::Window>> build_tray_flyout(platform::AppHandle& app) {
  platform::WindowOptions o;
  o.label = std::string(kTrayLabel);
  o.page = "index.html#tray";
  o.title = "Tovix";
  o.width = 340;
  o.height = 508;
  o.decorations = false;
  o.resizable = false;
  o.skip_taskbar = true;
  o.always_on_top = true;
  o.load_later = true;  // see load_tray_page_later
  return build_main_webview(app, std::move(o));
}

// The coroutine holds app by reference across the wait, so the handle must outlive the runtime's
// tasks.
asio::awaitable<void> load_tray_page_after(platform::AppHandle& app) {
  // A timer of the runtime itself: it goes with the runtime at the quit.
  asio::steady_timer timer(co_await asio::this_coro::executor, kTrayPageDelay);
  co_await timer.async_wait(asio::use_awaitable);
  // The window is reached from the main thread and looked up only now, since it may have gone
  // during the delay.
  post_main([&app] {
    if (auto tray = app.get_window(kTrayLabel)) tray->load_page();
  });
}

// The window is a square of the given side. The caller passes the normalized size, not the raw
// pet_size from the settings.
Result<std::shared_ptr<platform::Window>> build_pet_window(platform::AppHandle& app, double side, const Settings& s) {
  platform::WindowOptions o;
  o.label = std::string(kPetLabel);
  o.page = "index.html#pet";
  o.title = "Pibo";
  o.width = side;
  o.height = side;
  o.decorations = false;
  o.resizable = false;
  o.skip_taskbar = true;
  o.always_on_top = s.pet_top;
  o.transparent = true;
  // Nothing shows the pet before the main page is ready: its page loads when
  // it is first shown, so it does not compete with the desk's first paint.
  o.load_later = true;
  return build_main_webview(app, std::move(o));
}

// Handles the links this process was started with; later ones arrive through the listener in
// setup_app. Texts that do not parse are dropped one by one, so a bad link does not hold back the
// good ones.
void take_start_links(platform::AppHandle& app) {
  if (!app.has_plugin("deep-link")) return;
  auto links = app.deep_link_current();
  if (!links) return;
  std::vector<url::Url> urls;
  for (const auto& text : *links) {
    if (auto u = url::parse(text)) urls.push_back(std::move(*u));
  }
  take_deep_links(app, urls);
}

}  // namespace

void load_tray_page_later(platform::AppHandle& app) {
  app_runtime(app).spawn(load_tray_page_after(app), "load_tray_page");
}

// Builds the long-lived records in order of need: settings, session, screen, hand, mail, then the
// App that joins them. Windows and the remaining background tasks follow. The first failing step
// returns its error, and the steps after it do not run.
Status setup_app(platform::AppHandle& app, const std::vector<std::string>& argv, const Services& given) {
  auto services = std::make_shared<Services>(given);
  put_state(app, services);
  Runtime& runtime = app_runtime(app);
  // Each task gets its own shared pointer to the App, which keeps the record alive for as long as
  // the task holds it.
  auto spawn = [&](const ServiceTask& task, std::shared_ptr<App> state, std::string name) {
    runtime.spawn(task(app, std::move(state)), std::move(name));
  };

  // The folder comes first because the crash hook, the settings and the mail folder all depend on
  // it; without one the start fails.
  auto dir = data_dir();
  if (!dir) return fail("setup", "应用数据目录: no home folder to put it in");
  spdlog::info("data folder {}", dir->string());
  services->install_crash_hook(*dir);
  auto mail_folder = *dir / "mail";

  auto settings = load_settings(*dir);
  auto session = TOVIX_TRY(cloud::load_session(cloud_settings(settings), platform::data_protection()));

  auto screen = std::make_shared<ScreenRecord>();
  screen->own_hosts->with_lock([](std::vector<std::string>& hosts) {
    for (auto host : kOwnWebHosts) hosts.emplace_back(host);
  });
  if (auto started = services->start_screen_thread(screen); !started)
    return fail("setup", "屏幕线程: " + started.error().message);
  // The screen thread already shares this record, so the configured server's host is added under
  // the lock. A server that gives no entry adds nothing.
  if (auto entry = server_host_entry(settings->snapshot().server))
    screen->own_hosts->with_lock([&](std::vector<std::string>& hosts) { hosts.push_back(std::move(*entry)); });

  auto hand = services->make_hand_record(HandInputs{
      .app = &app, .display_name = device_display_name(), .settings = settings, .session = session, .screen = screen});
  // The mail record points at the hand record and borrows the runtime's blocking pool by plain
  // pointer, so the runtime must outlive it.
  auto mail = std::make_shared<MailRecord>();
  mail->folder = mail_folder;
  mail->session = session;
  mail->hand = hand;
  mail->pool = &runtime.blocking();
  // A first status is published before the worker starts, so readers have something to show until
  // then.
  mail->publish("", initial_mail_status());
  restart_link_on_mail_accounts(*mail, hand);
  auto state = std::make_shared<App>(App{settings, session, hand, mail, screen});

  spawn(services->upload_crash_report, state, "upload_crash_report");
  put_state(app, state);
  // Read back from the registry, because put_state drops a second App; from here on, the tasks use
  // the registered one.
  state = app_state(app);
  spawn(services->mail_worker, state, "mail_worker");

  // The slot gets its clock before the start links are taken and before the listener can bring
  // more.
  app.states().get_or_make<Pending>()->with_lock([&](PendingSlot& slot) { slot.clock = services->clock; });
  take_start_links(app);
  app.listen(std::string(platform::kDeepLinkEvent),
             [handle = &app](const std::string& payload) { on_deep_link_event(*handle, payload); });

  // The mark is read, then cleared and saved, so it counts for one start only. The decision below
  // uses the value read here, not the cleared one.
  std::uint64_t relaunch = state->settings->snapshot().relaunch_hidden;
  if (relaunch != 0) state->settings->change([](Settings& s) { s.relaunch_hidden = 0; });
  shell_flags(app).start_hidden = decide_start_hidden(relaunch, services->clock->unix_seconds(), argv);

  // Built hidden: the main page's readiness command shows it.
  TOVIX_TRY(create_main_window(app));
  TOVIX_TRY(build_tray_flyout(app));
  TOVIX_TRY(services->build_tray(app, tray_menu()));

  // One copy of the settings serves the window, its size and its place, so a change made meanwhile
  // cannot mix old and new values.
  Settings snapshot = state->settings->snapshot();
  double side = normalize_pet_size(snapshot.pet_size);
  auto pet_window = TOVIX_TRY(build_pet_window(app, side, snapshot));
  // The pet record gets the same side as the window, before the pet is placed and its gaze starts.
  app.states().get_or_make<pet::Pet>()->with_lock([&](pet::PetState& pet) { pet.size = side; });
  // X11 has no way to keep one window out of other programs' captures.
  spdlog::info("keeping the pet out of screen captures is not available on this system");
  services->place_pet_window(app, *pet_window, side, snapshot);
  if (auto gaze = services->start_pet_gaze(app); !gaze) return fail("setup", "pet gaze: " + gaze.error().message);

  // These loops start last, when the windows, tray and pet exist.
  spawn(services->session_watcher, state, "session_watcher");
  services->clear_toasts(app, "need");
  spawn(services->update_check_schedule, state, "update_check_schedule");
  spawn(services->idle_install_loop, state, "idle_install_loop");
  spawn(services->hand_link_loop, state, "hand_link_loop");
  return {};
}

}  // namespace tovix::app
