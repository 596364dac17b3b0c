// The crash hook, the redaction of panic messages and the upload at start.
#include "app/services/crash_report.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <execinfo.h>
#include <fcntl.h>
#include <pcre2.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <boost/json.hpp>
#include <boost/stacktrace.hpp>

#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "cloud/api.hpp"
#include "core/fs.hpp"
#include "core/json.hpp"
#include "core/panic.hpp"
#include "core/utf8.hpp"

namespace tovix::app {

namespace bj = boost::json;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSignatureLimit = 300;
constexpr std::size_t kDetailLimit = 60'000;
constexpr std::size_t kEarlierDetailLimit = 40'000;
constexpr std::size_t kMessageChars = 200;

struct Rule {
  pcre2_code* code;
  std::string replacement;
};

const std::vector<Rule>& redaction_rules() {
  static const std::vector<Rule> rules = [] {
    // Order matters: addresses and paths first (their queries, user
    // names and file names would otherwise be cut by the later rules), then
    // named secrets, then the shapes of personal data.
    const std::pair<std::string_view, std::string_view> sources[] = {
        {R"re((?i)([a-z][a-z0-9+.-]*://[^\s?#)"']+)[?#][^\s)"']*)re", "$1?…"},
        {R"re((?i)\b([a-z][a-z0-9+.-]*://)[^\s/?#@"']+@)re", "$1…@"},
        {R"re((?:[A-Za-z]:[\\/]Users|/Users|/home)[\\/][^\\/\s:"',;)]+((?:[\\/][^\\/\s:"',;)]+)*)([\\/])[^\\/\s:"',;)]+)re",
         "~$1$2…"},
        {R"re((?:[A-Za-z]:[\\/]Users|/Users|/home)[\\/][^\\/\s:"',;)]+)re", "~"},
        {R"re((?i)\b(Bearer\s+)\S+)re", "$1…"},
        {R"re((?i)\b([\w.-]*(?:pass(?:word|wd|phrase)?|pwd|secret|token|api[_-]?key|key|auth\w*|credentials?|cookie|session(?:_?id)?|otp|pin|(?:sms|verify|verification|reset|login)_?code|sig(?:nature)?)["']?\s*[=:]\s*)(?:"(?:[^"\\]|\\.)*"?|'[^']*'?|(?!(?:Bearer|Basic)\s)[^\s&,;"']+))re",
         "$1…"},
        {R"re([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,})re", "…@…"},
        {R"re([A-Za-z0-9_\-+=]{32,})re", "…"},
        {R"re(\+\d{1,3}[ .-]?(?:\(\d{1,4}\)[ .-]?)?\d{3,5}(?:[ .-]?\d{2,5}){1,4}|(?<![\w.])(?:\(\d{2,4}\) ?|\d{2,4}[ .-])\d{3,4}[ .-]\d{4}(?![\w.]))re",
         "…"},
        {R"re(\d{6,})re", "…"},
    };
    std::vector<Rule> out;
    for (auto [pattern, replacement] : sources) {
      int err = 0;
      PCRE2_SIZE offset = 0;
      auto* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP,
                                 &err, &offset, nullptr);
      if (!code) fatal("规则");
      pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
      out.push_back({code, std::string(replacement)});
    }
    return out;
  }();
  return rules;
}

std::string substitute(const Rule& rule, const std::string& text) {
  std::string out(text.size() + 256, '\0');
  for (;;) {
    PCRE2_SIZE size = out.size();
    int rc = pcre2_substitute(rule.code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                              PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, nullptr,
                              reinterpret_cast<PCRE2_SPTR>(rule.replacement.data()), rule.replacement.size(),
                              reinterpret_cast<PCRE2_UCHAR*>(out.data()), &size);
    if (rc == PCRE2_ERROR_NOMEMORY) {
      out.resize(size + 1);
      continue;
    }
    if (rc < 0) return text;  // not UTF-8 after all: the text as it was
    out.resize(size);
    return out;
  }
}

// The record as the signal handler writes it: compact JSON without the
// closing `"}` of `detail`, in one of two buffers; `current` names the one
// that is complete.
constexpr std::size_t kRenderedSize = 512 * 1024;
struct Rendered {
  std::array<char, kRenderedSize> text;
  std::size_t size = 0;
};
Rendered rendered[2];
std::atomic<int> current{-1};

struct HookState {
  fs::path data_dir;
  std::terminate_handler previous_terminate = nullptr;
  std::mutex mu;
  std::optional<bj::object> record;
};

HookState* state = nullptr;
int signal_fd = -1;             // the file the signal handler writes
int data_dir_fd = -1;           // the data folder, for the rename
bool signal_temp_file = false;  // O_TMPFILE: linked in by name before the rename
char signal_fd_link[64];
constexpr const char* kSignalName = "crash.json.signal";

void render_for_signals(const std::string& json) {
  int next = current.load() == 0 ? 1 : 0;
  auto& r = rendered[next];
  std::size_t n = std::min(json.size() >= 2 ? json.size() - 2 : 0, r.text.size());
  std::memcpy(r.text.data(), json.data(), n);
  r.size = n;
  current.store(next);
}

void write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    auto w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= std::size_t(w);
  }
}
void write_text(int fd, const char* s) { write_all(fd, s, std::strlen(s)); }
void write_number(int fd, unsigned long v, int base) {
  char buf[32];
  int i = sizeof buf;
  do {
    buf[--i] = "0123456789abcdef"[v % unsigned(base)];
    v /= unsigned(base);
  } while (v && i > 0);
  write_all(fd, buf + i, sizeof buf - std::size_t(i));
}

void on_fatal_signal(int sig, siginfo_t*, void*) {
  if (signal_fd >= 0) {
    ::ftruncate(signal_fd, 0);
    ::lseek(signal_fd, 0, SEEK_SET);
    int which = current.load();
    if (which >= 0) {
      write_all(signal_fd, rendered[which].text.data(), rendered[which].size);
      write_text(signal_fd, "\\n\\n后来又 panic signal ");
    } else {
      write_text(signal_fd, "{\"kind\":\"panic\",\"signature\":\"panic \",\"detail\":\"signal ");
    }
    write_number(signal_fd, unsigned(sig), 10);
    write_text(signal_fd, "\\n");
    void* frames[64];
    int n = ::backtrace(frames, 64);
    for (int i = 0; i < n; ++i) {
      write_text(signal_fd, "\\n0x");
      write_number(signal_fd, reinterpret_cast<unsigned long>(frames[i]), 16);
    }
    write_text(signal_fd, "\"}");
    if (signal_temp_file) ::linkat(AT_FDCWD, signal_fd_link, data_dir_fd, kSignalName, AT_SYMLINK_FOLLOW);
    ::renameat(data_dir_fd, kSignalName, data_dir_fd, "crash.json");
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void on_terminate() {
  write_crash_report("", current_exception_text());
  if (state && state->previous_terminate) state->previous_terminate();
  std::abort();
}

void install_signal_handlers(const fs::path& dir) {
  data_dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (data_dir_fd < 0) return;
  signal_fd = ::openat(data_dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  signal_temp_file = signal_fd >= 0;
  if (signal_temp_file) {
    std::snprintf(signal_fd_link, sizeof signal_fd_link, "/proc/self/fd/%d", signal_fd);
  } else {
    signal_fd = ::openat(data_dir_fd, kSignalName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  void* warm[4];
  (void)::backtrace(warm, 4);  // loads the unwinder now, not inside a handler
  static std::vector<char> alt(std::max<std::size_t>(SIGSTKSZ, 64 * 1024));
  stack_t ss{};
  ss.ss_sp = alt.data();
  ss.ss_size = alt.size();
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = on_fatal_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace

std::string_view cut_utf8(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

std::string redact(std::string_view text) {
  std::string out(text);
  for (const auto& rule : redaction_rules()) out = substitute(rule, out);
  return out;
}

void write_crash_report(std::string_view location, std::string_view message) {
  if (!state) return;
  std::lock_guard lk(state->mu);
  std::string backtrace = boost::stacktrace::to_string(boost::stacktrace::stacktrace());
  std::string whole = utf8::lossy(message);
  // Redacted whole first: a secret cut in two by the limit would slip under
  // the rules' lengths.
  std::string short_message(utf8::first(redact(whole), kMessageChars));
  if (!state->record) {
    bj::object r;
    r["kind"] = "panic";
    r["signature"] = cut_utf8(fmt::format("panic {}", location), kSignatureLimit);
    r["detail"] = cut_utf8(fmt::format("{}\n\n{}", short_message, backtrace), kDetailLimit);
    state->record = std::move(r);
  } else {
    auto* old = state->record->if_contains("detail");
    std::string_view earlier = old && old->is_string() ? std::string_view(old->get_string()) : std::string_view();
    auto detail = fmt::format("{}\n\n后来又 panic {}\n{}\n\n{}", cut_utf8(earlier, kEarlierDetailLimit), location,
                              short_message, backtrace);
    (*state->record)["detail"] = cut_utf8(detail, kDetailLimit);
  }
  std::string json = bj::serialize(*state->record);
  render_for_signals(json);
  if (auto written = atomic_write(state->data_dir / kCrashFile, json); !written)
    spdlog::warn("crash report not written: {}", written.error().message);
}

void install_crash_hook(const fs::path& data_dir) {
  static std::once_flag once;
  std::call_once(once, [&] {
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    state = new HookState{};  // lives as long as the process
    state->data_dir = data_dir;
    (void)redaction_rules();
    state->previous_terminate = std::set_terminate(on_terminate);
    set_panic_hook([](std::string_view location, std::string_view message) { write_crash_report(location, message); });
    install_signal_handlers(data_dir);
  });
}

boost::asio::awaitable<void> upload_crash_report(std::shared_ptr<cloud::ApiSession> session, fs::path data_dir) {
  fs::path file = data_dir / kCrashFile;
  std::error_code ec;
  auto bytes = read_file(file, kCrashFileLimit);
  if (!bytes) {
    if (bytes.error().code == "too_large") fs::remove(file, ec);
    co_return;
  }
  auto value = json::parse(*bytes);
  if (!value) {
    fs::remove(file, ec);
    co_return;
  }
  auto sent = co_await cloud::api_post_json(session, "/crash", std::move(*value));
  if (sent || sent.error().code == cloud::kApiRefused) {
    fs::remove(file, ec);
  } else {
    spdlog::info("crash report kept for the next start: {}", sent.error().message);
  }
}

}  // namespace tovix::app
