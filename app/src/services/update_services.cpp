// The updater's services: the hourly check, the idle install and the
// install itself, with the program's settings, windows and quit guard.
#include "app/services/update_services.hpp"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <boost/json/value.hpp>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

#include "app/state/paths.hpp"
#include "app/state/states.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/tray.hpp"
#include "cloud/http.hpp"
#include "core/base64.hpp"
#include "core/fs.hpp"
#include "core/process.hpp"
#include "core/version.hpp"
#include "platform/idle.hpp"
#include "update/minisign.hpp"
#include "update/release.hpp"
#include "update/settings.hpp"

namespace tovix::app {

namespace fs = std::filesystem;

namespace {

// Names the folder of the build being replaced, for the new build to keep.
constexpr const char* kReplacedEnv = "TOVIX_REPLACED_VERSION";

// The updater's own HTTP client, made on first use.
struct UpdateClient {
  std::once_flag made;
  std::shared_ptr<const update::UpdateHttp> http;
};

std::shared_ptr<const update::UpdateHttp> update_http(platform::AppHandle& app) {
  auto c = app.states().get_or_make<UpdateClient>();
  std::call_once(c->made, [&c] {
    auto engine = cloud::HttpEngine::create();
    if (!engine) {
      spdlog::error("updates: {}", engine.error().message);
      return;
    }
    c->http = std::make_shared<update::UpdateHttp>(*engine, fmt::format("Tovix-linux/{}", kVersion));
  });
  return c->http;
}

std::optional<fs::path> apps_dir(platform::AppHandle& app) {
  auto state = app_state(app);
  if (state && state->settings) return installed_apps_dir(state->settings->dir());
  auto dir = data_dir();
  if (!dir) return std::nullopt;
  return installed_apps_dir(*dir);
}

bool window_visible(platform::AppHandle& app, std::string_view label) {
  auto w = app.get_window(label);
  if (!w) return false;
  auto shown = w->is_visible();
  return shown && *shown;  // a window that fails to answer counts as hidden
}

void announce(platform::AppHandle& app) {
  auto updates = app.states().get_or_make<update::Updates>();
  app.emit("update-ready", update::to_json(update::update_status(*updates, kVersion, kBuildId)));
}

// The folder name of the running build when it is one of the installed ones.
std::string running_version(const fs::path& apps) {
  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || self.parent_path().parent_path() != fs::weakly_canonical(apps, ec)) return "";
  return self.parent_path().filename().string();
}

// The desktop entry through the installed version's own scripts/install-desktop,
// pointed at `<apps>/current/tovix` so that later starts and links run the newest.
void write_desktop_entry(const fs::path& apps, const std::string& version) {
  std::error_code ec;
  auto script = apps / version / "scripts" / "install-desktop";
  if (!fs::exists(script, ec)) return;
  process::SpawnOptions o;
  o.argv = {script.string(), (apps / "current" / update::kProgramName).string()};
  o.out = process::Stdio::null;
  o.err = process::Stdio::null;
  auto child = process::Child::spawn(o);
  if (!child || child->wait_for(std::chrono::seconds(20)) != process::ExitStatus{})
    spdlog::warn("updates: the desktop entry could not be written");
}

update::InstallSetup install_setup(platform::AppHandle& app) {
  update::InstallSetup s;
  s.updates = app.states().get_or_make<update::Updates>();
  s.prepare = [&app](const update::DownloadedRelease& r, bool, bool) -> Status {
    auto apps = apps_dir(app);
    if (!apps) return fail("no_data_dir", "找不到数据文件夹，装不了更新");
    auto entry = r.release.platforms.find(update::kPlatformKey);
    if (entry == r.release.platforms.end()) return fail("no_package", std::string(update::kNoPackageText));
    TOVIX_TRY(
        update::install_package(r.bytes, entry->second.signature, update::built_in_pubkey(), *apps, r.release.version));
    // Later starts and tovix:// links run the new build from here on.
    write_desktop_entry(*apps, r.release.version);
    return {};
  };
  s.begin_quit = [&app] {
    begin_quit(app);
    if (auto state = app_state(app); state && state->settings) state->settings->flush_save();
  };
  s.start = [&app]() -> Status {
    auto apps = apps_dir(app);
    if (!apps) return fail("no_data_dir", "找不到数据文件夹，装不了更新");
    auto replaced = running_version(*apps);
    ::setenv(kReplacedEnv, replaced.c_str(), 1);
    spdlog::info("updates: the new build takes over");
    spdlog::default_logger()->flush();
    return exec_current_build(*apps);
  };
  return s;
}

update::IdleSetup idle_setup(platform::AppHandle& app) {
  update::IdleSetup s;
  s.updates = app.states().get_or_make<update::Updates>();
  s.windows = [&app] {
    update::Visibility v;
    v.main_hidden = !window_visible(app, kMainLabel);
    v.any_visible = !v.main_hidden || window_visible(app, kFlyoutLabel) || window_visible(app, "pet");
    return v;
  };
  s.quit_guard = [&app] { return quit_guard_reason(app); };
  s.idle_millis = [] { return platform::user_idle_millis(); };
  auto settings = [&app] {
    auto state = app_state(app);
    return state ? state->settings : nullptr;
  };
  s.record_attempt = [settings, &app](const std::string& build, bool main_hidden) {
    auto store = settings();
    if (!store) return;
    auto now = app_services(app).clock->unix_seconds();
    store->change([&](Settings& st) {
      st.update_tried = std::pair{build, now};
      st.relaunch_hidden = main_hidden ? now : 0;
    });
  };
  s.clear_relaunch_hidden = [settings] {
    if (auto store = settings()) store->change([](Settings& st) { st.relaunch_hidden = 0; });
  };
  s.install = [&app]() { return app_services(app).install_update(app, true, true); };
  s.announce = [&app] { announce(app); };
  return s;
}

}  // namespace

update::CheckSetup update_check_setup(platform::AppHandle& app) {
  update::CheckSetup s;
  s.updates = app.states().get_or_make<update::Updates>();
  s.http = update_http(app);
  s.clock = app_services(app).clock;
  s.endpoint = update::update_endpoint();
  s.pubkey = std::string(update::built_in_pubkey());
  s.version = std::string(kVersion);
  s.build = std::string(kBuildId);
  s.tried = [&app]() -> std::optional<update::TriedInstall> {
    auto state = app_state(app);
    if (!state || !state->settings) return std::nullopt;
    auto tried = state->settings->snapshot().update_tried;
    if (!tried) return std::nullopt;
    return update::TriedInstall{tried->first, std::int64_t(tried->second)};
  };
  s.announce = [&app](const update::UpdateStatus& status) { app.emit("update-ready", update::to_json(status)); };
  return s;
}

fs::path installed_apps_dir(const fs::path& data_dir) { return data_dir / "app"; }

Status exec_current_build(const fs::path& apps) {
  auto program = apps / "current" / update::kProgramName;
  // Every descriptor closes on exec (the bus connection with it, so the new
  // build can take the name).
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  std::array<char*, 2> argv{const_cast<char*>(program.c_str()), nullptr};
  ::execv(program.c_str(), argv.data());
  return fail("exec", fmt::format("新版启动不了：{}", std::strerror(errno)));
}

void settle_installed_build(const fs::path& apps) {
  auto self = running_version(apps);
  if (self.empty()) return;
  const char* replaced = std::getenv(kReplacedEnv);
  std::string previous = replaced ? replaced : "";
  ::unsetenv(kReplacedEnv);
  std::error_code ec;
  if (fs::read_symlink(apps / "current", ec) != fs::path(self)) return;  // started by hand from an older folder
  update::remove_old_versions(apps, self, previous);
  write_desktop_entry(apps, self);
}

std::optional<int> install_from_switch(const std::vector<std::string>& argv) {
  std::optional<std::string> file;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--install-from" && i + 1 < argv.size()) file = argv[i + 1];
    if (argv[i].starts_with("--install-from=")) file = argv[i].substr(std::string_view("--install-from=").size());
  }
  if (!file) return std::nullopt;
  auto fail_with = [](std::string_view text) {
    fmt::print(stderr, "没装上：{}\n", text);
    return 1;
  };
  auto package = read_file(*file, update::kPackageLimit);
  if (!package) return fail_with(fmt::format("{} 读不出来", *file));
  auto signature = read_file(*file + ".minisig", 64 * 1024);
  if (!signature) return fail_with(fmt::format("{}.minisig 读不出来", *file));
  auto key = update::minisign::parse_public_key(update::built_in_pubkey());
  if (!key) return fail_with(key.error().message);
  auto sig_setting = base64::encode(*signature);
  auto comment = update::minisign::verify_with_comment(*package, sig_setting, *key);
  if (!comment) return fail_with(comment.error().message);
  // "tovix VERSION build N", vouched for by the signature. By hand, an older
  // build may go in too (going back on purpose).
  auto signed_release = update::parse_signed_release(*comment);
  if (!signed_release) return fail_with("签名的可信注释里没有版本号");
  const std::string& version = signed_release->version;
  auto dir = data_dir();
  if (!dir) return fail_with("找不到数据文件夹");
  auto apps = installed_apps_dir(*dir);
  if (auto done = update::install_package(*package, sig_setting, update::built_in_pubkey(), apps, version); !done)
    return fail_with(done.error().message);
  write_desktop_entry(apps, version);
  fmt::print("装好了：{}\n", (apps / "current" / update::kProgramName).string());
  return 0;
}

void add_update_services(Services& services) {
  services.update_check_schedule = [](platform::AppHandle& app, std::shared_ptr<App>) -> asio::awaitable<void> {
    if (auto apps = apps_dir(app)) settle_installed_build(*apps);
    auto setup = update_check_setup(app);
    if (!setup.http) co_return;
    co_await update::update_check_schedule(std::move(setup));
  };
  services.idle_install_loop = [](platform::AppHandle& app, std::shared_ptr<App>) -> asio::awaitable<void> {
    // Each look runs on the main thread: it asks the windows, and an install ends in the exec.
    auto setup = std::make_shared<const update::IdleSetup>(idle_setup(app));
    std::function<void(std::function<void()>)> on_main = [](std::function<void()> look) { post_main(std::move(look)); };
    co_await update::idle_install_loop(std::move(setup), *app_services(app).clock, std::move(on_main));
  };
  services.install_update = [](platform::AppHandle& app, bool quiet, bool when_idle) -> Result<bool> {
    return update::install_update(install_setup(app), quiet, when_idle);
  };
}

}  // namespace tovix::app
