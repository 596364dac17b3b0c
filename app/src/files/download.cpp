// The streamed download of a space file.
//
// The download's part file is opened on the transfer thread when the head
// arrives and every chunk is written there, so the runtime threads never wait
// on the disk; the body is never held whole. The coroutine only watches the
// time since the last chunk on the given clock and cancels a stalled transfer.
#include "app/files/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "app/files/space_url.hpp"
#include "cloud/api.hpp"
#include "core/json.hpp"

namespace tovix::app {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

std::string write_failure(int err) { return fmt::format("写不进去：{}", std::strerror(err)); }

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
  if (!d.head) return fail(std::string(kDownloadNetwork), "网络断了，好了再试");
  if (d.status < 200 || d.status > 299) {
    if (auto v = json::parse(d.error_body); v && v->is_object()) {
      if (auto* detail = v->get_object().if_contains("detail"); detail && detail->is_string())
        return fail(std::string(kDownloadStatus), std::string(detail->get_string()));
    }
    return fail(std::string(kDownloadStatus), fmt::format("没取回来（{}）", d.status));
  }
  if (d.write_error) return fail(std::string(kDownloadWrite), *d.write_error);
  if (d.stalled || !transfer) return fail(std::string(kDownloadNetwork), "下到一半网络断了，再试一次");
  return {};
}

}  // namespace

asio::awaitable<Status> download_space_file(std::shared_ptr<cloud::ApiSession> session, std::string space_path,
                                            std::optional<std::string> project, bool zip, fs::path dest,
                                            DownloadLimits limits) {
  using namespace asio::experimental::awaitable_operators;
  auto address = space_file_url(*session->store, space_path, project, zip);
  if (!address) co_return std::unexpected(address.error());

  auto d = std::make_shared<Download>();
  d->dest = dest;
  d->part = fs::path(dest.string() + ".part");
  d->clock = limits.clock;
  d->last_chunk = limits.clock->now();
  using Done = asio::experimental::concurrent_channel<void(boost::system::error_code, Status)>;
  auto done = std::make_shared<Done>(co_await asio::this_coro::executor, 1);

  cloud::HttpRequest request{.method = "GET", .url = *address};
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
      transfer_status = ec ? Status(fail(std::string(kDownloadNetwork), ec.message())) : std::move(st);
      break;
    }
    auto first = co_await (limits.clock->async_sleep(deadline - now) ||
                           done->async_receive(asio::as_tuple(asio::use_awaitable)));
    if (first.index() == 1) {
      auto [ec, st] = std::get<1>(std::move(first));
      transfer_status = ec ? Status(fail(std::string(kDownloadNetwork), ec.message())) : std::move(st);
      break;
    }
  }
  co_return outcome(*d, transfer_status);
}

}  // namespace tovix::app
