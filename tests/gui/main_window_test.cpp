// The real program in-process on the Linux backend: the main window opens
// with the embedded page, the page's bridge call is answered, the policy
// blocks an inline script, foreign navigations and views stay out, and
// closing hides the window and writes window.json.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "app/hooks.hpp"
#include "app/run.hpp"
#include "core/fs.hpp"
#include "core/runtime.hpp"
#include "platform/app.hpp"

namespace tovix {
namespace {

using namespace std::chrono_literals;
using platform::AppHandle;

// Forwards every registration to the real backend and runs `probe` on a
// thread of its own once the set-up step is done.
class ProbedBuilder final : public platform::AppBuilder {
 public:
  ProbedBuilder(std::unique_ptr<platform::AppBuilder> real, std::function<void(AppHandle&)> probe)
      : real_(std::move(real)), probe_(std::move(probe)) {}
  ~ProbedBuilder() override {
    if (thread_.joinable()) thread_.join();
  }
  void set_command_line(std::vector<std::string> argv, std::string cwd) override {
    real_->set_command_line(std::move(argv), std::move(cwd));
  }
  void manage_state(std::type_index t, std::shared_ptr<void> s) override { real_->manage_state(t, std::move(s)); }
  void add_plugin(platform::Plugin p) override { real_->add_plugin(std::move(p)); }
  void register_async_scheme(std::string s, platform::SchemeHandler h) override { real_->register_async_scheme(std::move(s), std::move(h)); }
  void on_window_event(platform::WindowEventHandler h) override { real_->on_window_event(std::move(h)); }
  void on_menu_event(platform::MenuEventHandler h) override { real_->on_menu_event(std::move(h)); }
  void set_command_handler(platform::CommandHandler h) override { real_->set_command_handler(std::move(h)); }
  void set_setup(platform::SetupHook hook) override {
    real_->set_setup([this, hook](AppHandle& app) {
      auto s = hook(app);
      if (s) thread_ = std::thread([this, &app] { probe_(app); });
      return s;
    });
  }
  Status run(platform::AppContext c) override { return real_->run(std::move(c)); }

 private:
  std::unique_ptr<platform::AppBuilder> real_;
  std::function<void(AppHandle&)> probe_;
  std::thread thread_;
};

// Runs fn on the main thread and waits for its result.
template <class T>
T on_main(std::function<T()> fn) {
  auto p = std::make_shared<std::promise<T>>();
  auto f = p->get_future();
  post_main([p, fn] { p->set_value(fn()); });
  return f.get();
}

// Evaluates a script in a window's page; the result as JSON text, or the error text.
std::string eval(AppHandle& app, std::string label, std::string script) {
  auto p = std::make_shared<std::promise<std::string>>();
  auto f = p->get_future();
  post_main([&app, p, label, script] {
    auto w = app.get_window(label);
    if (!w) {
      p->set_value("no window");
      return;
    }
    w->evaluate(script, [p](Result<std::string> r) { p->set_value(r ? *r : "error: " + r.error().message); });
  });
  if (f.wait_for(10s) != std::future_status::ready) return "timeout";
  return f.get();
}

// Polls until check() holds or the limit passes.
bool eventually(const std::function<bool()>& check, std::chrono::seconds limit = 30s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return check();
}

std::string title(AppHandle& app) {
  return on_main<std::string>([&app] {
    auto w = app.get_window("main");
    return w ? w->page_title() : std::string("no window");
  });
}

TEST(MainWindowGui, PageReachesNativeCodeWithinItsPolicy) {
  auto dir = std::filesystem::temp_directory_path() / ("tovix-gui-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ::setenv("TOVIX_DATA_DIR", dir.c_str(), 1);

  auto probe = [&](AppHandle& app) {
    // The page asked app_info through the bridge and shows its answer.
    std::string state;
    EXPECT_TRUE(eventually([&] {
      state = eval(app, "main", "document.getElementById('app-info')?.dataset.state ?? 'none'");
      return state == "\"ready\"";
    })) << state;
    EXPECT_NE(eval(app, "main", "document.getElementById('app-info').textContent").find("linux/1.0.9+2026112401"),
              std::string::npos);
    EXPECT_EQ(title(app), "Tovix");
    EXPECT_EQ(eval(app, "main", "document.getElementById('root').dataset.surface"), "\"main\"");

    // Refusals reach the page as error values; the page writes them into its title.
    eval(app, "main",
         "window.__TOVIX_INTERNALS__.invoke('nope').catch((e) => { document.title = 'err:' + e; })");
    EXPECT_TRUE(eventually([&] { return title(app) == "err:Command nope not found"; }, 10s)) << title(app);
    eval(app, "main",
         "window.__TOVIX_INTERNALS__.invoke('plugin:updater|check').catch((e) => { document.title = 'err:' + e; })");
    EXPECT_TRUE(eventually([&] { return title(app) == "err:plugin:updater|check not allowed on window \"main\""; }, 10s))
        << title(app);

    // The policy refuses an inline script.
    eval(app, "main",
         "document.addEventListener('securitypolicyviolation', (e) => { window.__blocked = e.violatedDirective; });"
         "const s = document.createElement('script'); s.textContent = 'window.__inline = true;';"
         "document.head.appendChild(s); 0");
    EXPECT_TRUE(eventually([&] { return eval(app, "main", "window.__blocked ?? null") != "null"; }, 10s));
    EXPECT_EQ(eval(app, "main", "window.__inline === true"), "false");

    // A foreign navigation is refused: the window stays on its page.
    eval(app, "main", "location.href = 'tovix://login/abcdefghijklmnopqrstuv'; 0");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(on_main<std::string>([&app] { return app.get_window("main")->url(); }), "tovix://localhost/index.html");
    EXPECT_EQ(eval(app, "main", "document.getElementById('app-info').dataset.state"), "\"ready\"");

    // A view of foreign content has no bridge.
    on_main<bool>([&app] {
      return bool(app.build_window({.label = "web", .page = "about:blank", .foreign = true}));
    });
    EXPECT_TRUE(eventually([&] { return eval(app, "web", "typeof window.__TOVIX_INTERNALS__") == "\"undefined\""; }, 10s));
    EXPECT_EQ(eval(app, "web", "typeof window.webkit?.messageHandlers?.tovix"), "\"undefined\"");

    // A move reaches the placement record through the window events and is
    // written once the window has been still for 500 ms.
    on_main<bool>([&app] { return bool(app.get_window("main")->set_position({300, 200})); });
    EXPECT_TRUE(eventually([&] {
      auto saved = read_file(dir / "window.json", 4096);
      return saved && saved->starts_with("{\"frame\":[300.0,200.0,");
    }, 10s));

    // Closing hides the window and writes its placement.
    auto frame = on_main<std::string>([&app] {
      auto w = app.get_window("main");
      auto p = w->outer_position();
      auto s = w->inner_size();
      (void)w->close();
      return fmt::format("[{}.0,{}.0,{}.0,{}.0]", p->x, p->y, s->width, s->height);
    });
    EXPECT_TRUE(eventually([&] { return on_main<bool>([&app] { return !*app.get_window("main")->is_visible(); }); }, 10s));
    auto saved = read_file(dir / "window.json", 4096);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, fmt::format("{{\"frame\":{},\"maximized\":false}}", frame));

    app.exit(0);
  };

  int code = app::run_app_with({"tovix"}, app::RunParts{
                                              .make_builder = [&] { return std::make_unique<ProbedBuilder>(platform::make_app_builder(), probe); },
                                              .cleanup = {},
                                              .build_context = app::build_app_context,
                                          });
  EXPECT_EQ(code, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tovix
