// Space files: the safe name, the streamed download and the internet mark.
//
// The download's part file is opened on the transfer thread when the head
// arrives and every chunk is written there, so the runtime threads never wait
// on the disk; the body is never held whole. The coroutine only watches the
// time since the last chunk on the given clock and cancels a stalled transfer.
#include "app/space_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <ranges>

#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/navigation.hpp"
#include "app/shell.hpp"
#include "cloud/api.hpp"
#include "core/ascii.hpp"
#include "core/json.hpp"
#include "core/panic.hpp"
#include "core/runtime.hpp"
#include "core/url.hpp"
#include "core/utf8.hpp"
#include "handlib/hand.hpp"
#include "platform/dialogs.hpp"

namespace tovix::app {

namespace asio = boost::asio;
namespace bj = boost::json;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnsafe = "<>:\"/\\|?*";

bool reserved_stem(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  for (auto& c : stem) c = static_cast<char>(ascii::to_upper(c));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9';
}

// Every byte but the unreserved ones encoded, so a part stays one segment.
std::string encode_segment(std::string_view part) {
  std::string out;
  for (unsigned char c : part) {
    if (ascii::is_alnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string write_failure(int err) { return fmt::format("写不进去：{}", std::strerror(err)); }

std::atomic<SetAttribute> attribute_writer{nullptr};

// One transfer's state, shared by the transfer thread and the watching coroutine.
struct Download {
  fs::path part;
  fs::path dest;
  Clock* clock;
  std::mutex mu;
  Clock::time_point last_chunk;
  bool head = false;
  int status = 0;
  std::string error_body;
  std::optional<std::string> write_error;
  bool stalled = false;
  bool finished = false;
  int fd = -1;

  // Closes the part file and renames it, or removes it; transfer thread.
  Status finish(const Status& transfer) {
    std::lock_guard lk(mu);
    finished = true;
    bool ok = transfer && !write_error && !stalled && status >= 200 && status <= 299 && fd >= 0;
    if (fd >= 0) {
      // No fsync: a browser's download does not force the bytes to disk either, and on a
      // large file it would cost seconds; close reports a failed write-back.
      if (::close(fd) != 0 && ok) write_error = write_failure(errno), ok = false;
      fd = -1;
      if (ok && ::rename(part.c_str(), dest.c_str()) != 0) write_error = write_failure(errno), ok = false;
      if (!ok) ::unlink(part.c_str());
    }
    return transfer;
  }
};

constexpr std::size_t kErrorBodyLimit = 64 * 1024;

Status outcome(Download& d, const Status& transfer) {
  std::lock_guard lk(d.mu);
  if (!d.head) return fail("network", "网络断了，好了再试");
  if (d.status < 200 || d.status > 299) {
    if (auto v = json::parse(d.error_body); v && v->is_object()) {
      if (auto* detail = v->get_object().if_contains("detail"); detail && detail->is_string())
        return fail("status", std::string(detail->get_string()));
    }
    return fail("status", fmt::format("没取回来（{}）", d.status));
  }
  if (d.write_error) return fail("write", *d.write_error);
  if (d.stalled || !transfer) return fail("network", "下到一半网络断了，再试一次");
  return {};
}

}  // namespace

std::string sanitize_file_name(std::string_view text) {
  if (auto cut = text.find_last_of("/\\"); cut != std::string_view::npos) text = text.substr(cut + 1);
  std::string replaced;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    char32_t c = utf8::next_scalar(text, i);
    bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    if (control || (c < 0x80 && kUnsafe.find(static_cast<char>(c)) != std::string_view::npos)) {
      replaced += '_';
    } else if (c == 0xFFFD) {
      utf8::append(replaced, c);
    } else {
      replaced.append(text.substr(start, i - start));
    }
  }
  auto first = replaced.find_first_not_of(". ");
  if (first == std::string::npos) return "文件";
  auto last = replaced.find_last_not_of(". ");
  std::string name = replaced.substr(first, last - first + 1);
  return reserved_stem(name) ? "_" + name : name;
}

Result<std::string> space_file_url(const cloud::SessionStore& store, std::string_view space_path,
                                   const std::optional<std::string>& project, bool zip) {
  auto base = cloud::api_url(store, "/api/space/files");
  if (!base) return std::unexpected(base.error());
  if (base->opaque_path || !base->host) return fail("url", "地址不对");
  std::string path = base->path;
  std::size_t pos = 0;
  while (pos <= space_path.size()) {
    auto end = space_path.find('/', pos);
    if (end == std::string_view::npos) end = space_path.size();
    auto part = space_path.substr(pos, end - pos);
    if (!part.empty() && part != "." && part != "..") path += "/" + encode_segment(part);
    pos = end + 1;
  }
  std::vector<std::pair<std::string, std::string>> query;
  if (project && !project->empty()) query.emplace_back("project", *project);
  if (zip) query.emplace_back("zip", "1");
  base->path = std::move(path);
  base->query = query.empty() ? std::nullopt : std::optional(url::form_urlencode(query));
  base->fragment.reset();
  // Read back through the parser: the address sent is exactly the one built.
  auto parsed = url::parse(base->href());
  if (!parsed || parsed->path != base->path) return fail("url", "地址不对");
  return parsed->href();
}

asio::awaitable<Status> download_space_file(std::shared_ptr<cloud::ApiSession> session, std::string space_path,
                                            std::optional<std::string> project, bool zip, fs::path dest,
                                            DownloadLimits limits) {
  using namespace asio::experimental::awaitable_operators;
  TOVIX_CO_TRY(auto address, space_file_url(*session->store, space_path, project, zip));

  auto d = std::make_shared<Download>();
  d->dest = dest;
  d->part = fs::path(dest.string() + ".part");
  d->clock = limits.clock;
  d->last_chunk = limits.clock->now();
  using Done = asio::experimental::concurrent_channel<void(boost::system::error_code, Status)>;
  auto done = std::make_shared<Done>(co_await asio::this_coro::executor, 1);

  cloud::HttpRequest request{.method = "GET", .url = address};
  cloud::add_client_header(request, cloud::client_header_value());
  cloud::TransferHandlers handlers;
  handlers.on_head = [d](const cloud::HttpHead& head) {
    std::lock_guard lk(d->mu);
    d->head = true;
    d->status = head.status;
    d->last_chunk = d->clock->now();
    if (head.status < 200 || head.status > 299) return true;
    d->fd = ::open(d->part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (d->fd < 0) {
      d->write_error = write_failure(errno);
      return false;
    }
    return true;
  };
  handlers.on_data = [d](std::string_view chunk) {
    std::lock_guard lk(d->mu);
    d->last_chunk = d->clock->now();
    if (d->status < 200 || d->status > 299) {
      d->error_body.append(chunk.substr(0, kErrorBodyLimit - std::min(kErrorBodyLimit, d->error_body.size())));
      return d->error_body.size() < kErrorBodyLimit;
    }
    while (!chunk.empty()) {
      auto n = ::write(d->fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        d->write_error = write_failure(n < 0 ? errno : ENOSPC);
        return false;
      }
      chunk.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  // The transfer thread drops these handlers only after on_done returns, maybe
  // after this coroutine's io_context is gone: it hands the channel and the
  // work guard on to a job on the coroutine's own executor, which wakes the
  // coroutine and releases both there.
  auto work = std::make_shared<asio::executor_work_guard<asio::any_io_executor>>(co_await asio::this_coro::executor);
  handlers.on_done = [d, done, work](Status st) mutable {
    auto finished = d->finish(st);
    auto to = work->get_executor();
    asio::post(to, [done = std::move(done), work = std::move(work), finished = std::move(finished)]() mutable {
      done->try_send(boost::system::error_code{}, std::move(finished));
      work->reset();
    });
  };
  auto transfer = session->stream_client.start(std::move(request), std::move(handlers));

  Status transfer_status;
  for (;;) {
    Clock::time_point deadline;
    {
      std::lock_guard lk(d->mu);
      deadline = d->last_chunk + limits.chunk_deadline;
    }
    auto now = limits.clock->now();
    if (now >= deadline) {
      {
        std::lock_guard lk(d->mu);
        if (!d->finished) d->stalled = true;
      }
      transfer->cancel();
      auto [ec, st] = co_await done->async_receive(asio::as_tuple(asio::use_awaitable));
      transfer_status = ec ? Status(fail("network", ec.message())) : std::move(st);
      break;
    }
    auto first = co_await (limits.clock->async_sleep(deadline - now) ||
                           done->async_receive(asio::as_tuple(asio::use_awaitable)));
    if (first.index() == 1) {
      auto [ec, st] = std::get<1>(std::move(first));
      transfer_status = ec ? Status(fail("network", ec.message())) : std::move(st);
      break;
    }
  }
  co_return outcome(*d, transfer_status);
}

bool mark_from_internet(const fs::path& path, std::string_view host) {
  std::string value;
  for (char c : host)
    if (c != '\r' && c != '\n') value += c;
  SetAttribute writer = attribute_writer.load();
  if (!writer)
    writer = [](const char* p, const char* n, const void* v, std::size_t s, int f) {
      return ::setxattr(p, n, v, s, f);
    };
  return writer(path.c_str(), kOriginAttribute, value.data(), value.size(), 0) == 0;
}

void set_attribute_writer(SetAttribute writer) { attribute_writer.store(writer); }

namespace {

constexpr std::string_view kOpenTypes[] = {"doc",  "docx", "xls", "xlsx", "ppt", "pptx", "csv", "txt",  "md",
                                           "rtf",  "odt",  "ods", "odp",  "pdf", "png",  "jpg", "jpeg", "gif",
                                           "webp", "bmp",  "mp3", "m4a",  "wav", "mp4",  "mov", "zip"};
constexpr std::string_view kMarkedTypes[] = {"doc", "xls", "ppt", "rtf", "zip"};

std::string lower_extension(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot + 1);
  for (auto& c : ext) c = ascii::to_lower(c);
  return ext;
}

// Waits for a dialog's one answer without holding a runtime thread.
template <class Show>
asio::awaitable<std::optional<std::string>> ask(Show show) {
  using Answer = asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<std::string>)>;
  auto answer = std::make_shared<Answer>(co_await asio::this_coro::executor, 1);
  show([answer](std::optional<std::string> path) { answer->try_send(boost::system::error_code{}, std::move(path)); });
  auto [ec, path] = co_await answer->async_receive(asio::as_tuple(asio::use_awaitable));
  co_return ec ? std::nullopt : std::move(path);
}

Status own_private_folder(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail("io", std::strerror(errno));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail("io", std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return fail("io", std::strerror(EPERM));
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return fail("io", std::strerror(errno));
  return {};
}

}  // namespace

Result<fs::path> temp_download_folder(const fs::path& temp_root, const std::optional<std::string>& project) {
  fs::path mine = temp_root / fmt::format("Tovix-{}", ::getuid());
  TOVIX_TRY(own_private_folder(mine));
  fs::path folder = mine / sanitize_file_name(project ? *project : "tovix");
  TOVIX_TRY(own_private_folder(folder));
  return folder;
}

asio::awaitable<Result<bj::value>> file_save(SpaceFileContext context, std::string window, std::string path,
                                             std::optional<std::string> project, bool zip) {
  TOVIX_CO_TRY(require_main_window(window));
  std::string suggested = sanitize_file_name(path);
  if (zip) suggested = fmt::format("{}.zip", suggested);
  auto chosen = co_await ask([&](platform::DialogAnswer done) {
    platform::save_file_dialog({.suggested_name = suggested, .owner = "main"}, std::move(done));
  });
  if (!chosen) {
    spdlog::info("file_save: no file chosen");
    co_return nullptr;
  }
  TOVIX_CO_TRY(co_await download_space_file(context.session, path, project, zip, *chosen, context.limits));
  (void)mark_from_internet(*chosen, cloud::settings_text(*context.session->store));
  co_return bj::value(utf8::lossy(*chosen));
}

asio::awaitable<Result<bj::value>> file_open(SpaceFileContext context, std::string window, std::string path,
                                             std::optional<std::string> project) {
  TOVIX_CO_TRY(require_main_window(window));
  std::string name = sanitize_file_name(path);
  std::string ext = lower_extension(name);
  if (std::ranges::find(kOpenTypes, ext) == std::end(kOpenTypes))
    co_return fail("type", "这种文件不直接打开，先存到电脑上再看");
  TOVIX_CO_TRY(auto folder, temp_download_folder(context.temp_root, project));
  fs::path dest = folder / name;
  auto downloaded = co_await download_space_file(context.session, path, project, false, dest, context.limits);
  if (!downloaded) {
    if (downloaded.error().message.starts_with("写不进去"))
      co_return fail("write", "放不进临时文件夹（可能正开着一份同名的），关掉再试");
    co_return std::unexpected(downloaded.error());
  }
  if (!mark_from_internet(dest, cloud::settings_text(*context.session->store)) &&
      std::ranges::find(kMarkedTypes, ext) != std::end(kMarkedTypes)) {
    std::error_code ec;
    fs::remove(dest, ec);
    co_return fail("mark", "这台电脑的临时文件夹打不上「网上来的」标记，这种文件不直接打开，先存到电脑上再看");
  }
  if (auto opened = context.open(dest.string()); !opened) co_return fail("shell", "打不开");
  co_return nullptr;
}

namespace {

// The folder's Git configuration: .git a real directory (not a link), its
// config a regular file of at most kGitConfigLimit bytes in UTF-8. The file
// is opened without following a link and without blocking, so a FIFO cannot
// hang the call.
std::optional<std::string> git_config(const fs::path& folder) {
  struct stat st {};
  fs::path git = folder / ".git";
  if (::lstat(git.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  fs::path config = git / "config";
  int fd = ::open(config.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uintmax_t(st.st_size) <= kGitConfigLimit) {
    std::string bytes(kGitConfigLimit + 1, '\0');
    std::size_t got = 0;
    for (;;) {
      auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0 && got <= kGitConfigLimit) {
          bytes.resize(got);
          if (utf8::valid(bytes)) text = std::move(bytes);
        }
        break;
      }
      got += std::size_t(n);
      if (got > kGitConfigLimit) break;  // it grew while being read
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

asio::awaitable<Result<bj::value>> folder_pick(std::shared_ptr<SettingsStore> settings) {
  std::string device = device_setting(*settings);
  if (device.empty()) co_return fail("device", "这台电脑还没连上 Tovix，连上了再选文件夹。");
  std::string root_text = hand_root(*settings);
  fs::path root = handlib::expand_home(root_text).value_or(fs::path(root_text));
  // It opens in the allowed folder, the only place a pick is taken from.
  // Named, not a temporary inside the co_await: GCC 12 destroys such
  // temporaries twice.
  auto show = [start = root.string()](platform::DialogAnswer done) {
    platform::pick_folder_dialog({.title = "选这个项目的代码在这台电脑上的文件夹", .owner = "main", .start = start},
                                 std::move(done));
  };
  auto chosen = co_await ask(show);
  if (!chosen) co_return nullptr;
  if (auto normal = handlib::normalize_path(root)) root = std::move(*normal);
  auto folder = handlib::normalize_path(*chosen);
  if (!folder || !handlib::path_within(*folder, root))
    co_return fail("outside", fmt::format("Tovix 在这台电脑上只能碰 {} 底下的东西，换一个。", root_text));
  bj::object reply;
  reply["path"] = *chosen;
  auto config = git_config(*chosen);
  reply["config"] = config ? bj::value(*config) : bj::value(nullptr);
  reply["device"] = device;
  co_return reply;
}

namespace {

const bj::value& arg(const CommandCall& call, std::string_view key) {
  static const bj::value null;
  const auto* v = call.args.if_contains(key);
  return v ? *v : null;
}

std::optional<std::string> opt_text(const CommandCall& call, std::string_view key) {
  const auto& v = arg(call, key);
  return v.is_string() ? std::optional(std::string(v.get_string())) : std::nullopt;
}

// Runs a command's coroutine on the runtime and replies its result.
void run_body(CommandCall call, std::string_view name,
              std::function<asio::awaitable<Result<bj::value>>(const CommandCall&, std::shared_ptr<App>)> body) {
  auto state = app_state(*call.app);
  auto runtime = call.app->states().get<Runtime>();
  if (!state || !state->session || !state->settings || !runtime) {
    call.reply(app_state_missing(name));
    return;
  }
  auto shared = std::make_shared<CommandCall>(std::move(call));
  asio::co_spawn(
      runtime->executor(),
      [shared, state, body = std::move(body)]() -> asio::awaitable<void> {
        shared->reply(co_await body(*shared, state));
      },
      [name = std::string(name)](std::exception_ptr e) {
        if (!e) return;
        try {
          std::rethrow_exception(e);
        } catch (...) {
          report_panic("", fmt::format("command {}: {}", name, current_exception_text("unknown exception")));
        }
      });
}

SpaceFileContext context_of(platform::AppHandle& app, std::shared_ptr<App> state) {
  return {.session = state->session,
          .limits = {},
          .open = [&app](const std::string& path) { return shell_open(app, path); },
          .temp_root = fs::temp_directory_path()};
}

}  // namespace

void register_space_file_commands() {
  register_command_body("file_save", [](CommandCall call) {
    run_body(std::move(call), "file_save", [](const CommandCall& c, std::shared_ptr<App> state) {
      const auto& zip = arg(c, "zip");
      return file_save(context_of(*c.app, state), c.window, std::string(arg(c, "path").get_string()),
                       opt_text(c, "project"), zip.is_bool() && zip.get_bool());
    });
  });
  register_command_body("file_open", [](CommandCall call) {
    run_body(std::move(call), "file_open", [](const CommandCall& c, std::shared_ptr<App> state) {
      return file_open(context_of(*c.app, state), c.window, std::string(arg(c, "path").get_string()),
                       opt_text(c, "project"));
    });
  });
  register_command_body("folder_pick", [](CommandCall call) {
    run_body(std::move(call), "folder_pick",
             [](const CommandCall&, std::shared_ptr<App> state) { return folder_pick(state->settings); });
  });
}

}  // namespace tovix::app
