#pragma once
// What the GUI tests share: the real program run in-process on the Linux
// backend with a probe that drives it from a thread of its own, and helpers
// that reach its main thread and its pages.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "app/services/services.hpp"
#include "app/start/hooks.hpp"
#include "app/start/run.hpp"
#include "core/fs.hpp"
#include "core/json.hpp"
#include "core/runtime.hpp"
#include "platform/app.hpp"
#include "test_support/temp_dir.hpp"

namespace tovix::gui {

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
  void register_async_scheme(std::string s, platform::SchemeHandler h) override {
    real_->register_async_scheme(std::move(s), std::move(h));
  }
  void on_window_event(platform::WindowEventHandler h) override { real_->on_window_event(std::move(h)); }
  void on_menu_event(platform::MenuEventHandler h) override { real_->on_menu_event(std::move(h)); }
  void set_command_handler(platform::CommandHandler h) override { real_->set_command_handler(std::move(h)); }
  void on_quit_signal(platform::QuitSignalHandler h) override { real_->on_quit_signal(std::move(h)); }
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

// A test's own change to the program's configuration (test names for outside hosts, say).
using ConfigChange = std::function<void(boost::json::object& config)>;

// Runs the real program with `probe` and `services`; its exit code.
inline int run_probed(std::function<void(AppHandle&)> probe, app::Services services = {}, ConfigChange change = {}) {
  return app::run_app_with(
      {"tovix"},
      app::RunParts{
          .make_builder = [&] { return std::make_unique<ProbedBuilder>(platform::make_app_builder(), probe); },
          .cleanup = {},
          .build_context =
              [change] {
                auto context = app::build_app_context();
                if (context && change) change(context->config.as_object());
                return context;
              },
          .services = std::move(services),
      });
}

// Runs the real program with `services` (the default ones unless given) and
// `checks` on the probe's thread (a failed ASSERT ends them early); the
// program ends in any case.
inline int run_checks(std::function<void(AppHandle&)> checks, ConfigChange change = {},
                      app::Services services = app::default_services()) {
  return run_probed(
      [checks](AppHandle& app) {
        checks(app);
        app.exit(0);
      },
      std::move(services), std::move(change));
}

// A fresh data folder for one test (TOVIX_DATA_DIR names it) whose settings
// point the program at `server`.
inline tovix::testing::TempDir data_folder_for(const std::string& name, const std::string& server) {
  tovix::testing::TempDir dir(name);
  (void)atomic_write(dir.path / "settings.json", "{\"server\":\"" + server + "\"}");
  ::setenv("TOVIX_DATA_DIR", dir.path.c_str(), 1);
  return dir;
}

// Runs fn on the main thread and waits for its result.
template <class T>
T on_main(std::function<T()> fn) {
  auto p = std::make_shared<std::promise<T>>();
  auto f = p->get_future();
  post_main([p, fn] { p->set_value(fn()); });
  return f.get();
}

// Evaluates a script in a window's page; the result as JSON text, or the error text.
inline std::string eval(AppHandle& app, std::string label, std::string script) {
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

// The value of a script expression in the main page (null when it does not
// come back as JSON).
inline boost::json::value page_value(AppHandle& app, const std::string& expression) {
  auto v = json::parse(eval(app, "main", expression));
  return v ? *v : boost::json::value(nullptr);
}

// Types into a React-controlled input of the main page the way a user's
// input event arrives; "true" when the input was there.
inline std::string type_into(const std::string& selector, const std::string& text) {
  return "(() => { const i = document.querySelector('" + selector +
         "'); if (!i) return false;"
         "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, '" +
         text +
         "');"
         "i.dispatchEvent(new Event('input', { bubbles: true })); return true; })()";
}

// Types `text` into the chat's composer as a user's input arrives, then presses
// Enter in it; "true" once a chat was open and its composer took it.
inline std::string send_in_composer(const std::string& text) {
  return R"JS((() => {
    const box = document.querySelector('textarea[aria-label="输入框"]');
    if (!location.search.includes('project=') || !box || box.disabled) return false;
    box.focus();
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, )JS" +
         json::write(boost::json::value(text)) + R"JS();
    box.dispatchEvent(new Event('input', { bubbles: true }));
    box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    return true;
  })())JS";
}

#ifdef TOVIX_SOURCE_DIR
// Where a test keeps a screenshot of a window: test-results/gui/<name>, with
// the folder made and a picture left by an earlier run removed.
inline std::filesystem::path screenshot_path(const std::string& name) {
  const auto out = std::filesystem::path(TOVIX_SOURCE_DIR) / "test-results" / "gui";
  std::filesystem::create_directories(out);
  std::filesystem::remove(out / name);
  return out / name;
}
#endif

// The main page's first heading as JSON text ("null" when it has none).
inline std::string heading(AppHandle& app) {
  return eval(app, "main", "document.querySelector('h1')?.textContent ?? null");
}

// Polls until check() holds or the limit passes.
inline bool eventually(const std::function<bool()>& check, std::chrono::seconds limit = 30s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return check();
}

// A child's exit status within `limit` (1000 + the signal when a signal ended it); -1 when it
// did not end (it is killed then).
inline int wait_for_exit(pid_t child, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return -1;
}

inline std::string title(AppHandle& app) {
  return on_main<std::string>([&app] {
    auto w = app.get_window("main");
    return w ? w->page_title() : std::string("no window");
  });
}

// The page of window `label` invokes a command through its bridge; the
// answer as JSON text, or "error:" and the rejection.
inline std::string page_invoke(AppHandle& app, const std::string& label, const std::string& command,
                               const std::string& args_json = "{}") {
  eval(app, label,
       "window.__probe_answer = undefined; window.__TOVIX_INTERNALS__.invoke('" + command + "', " + args_json +
           ").then((v) => { window.__probe_answer = JSON.stringify(v); }, (e) => { window.__probe_answer = "
           "'error:' + e; }); 0");
  std::string answer;
  if (!eventually([&] { return (answer = eval(app, label, "window.__probe_answer ?? null")) != "null"; }, 10s))
    return "timeout";
  return answer;  // a JSON string holding the answer's text
}

}  // namespace tovix::gui
