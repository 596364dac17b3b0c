#include "cloud/stream.hpp"

#include <boost/json/object.hpp>

#include <mutex>
#include <utility>
#include <vector>

#include "cloud/api.hpp"
#include "cloud/sse.hpp"

namespace tovix::cloud {

namespace bj = boost::json;

namespace {

// One stream: the page's channel and the transfer that feeds it. The
// transfer's handlers run on the HTTP client's thread; close comes from any
// thread. `closed_` says that the channel gets nothing more: the page closed
// the stream, the page has gone, or the stream has ended.
class EventStream {
 public:
  explicit EventStream(std::shared_ptr<platform::Channel> channel) : channel_(std::move(channel)) {}

  // The transfer is known once it has started; a stream closed before that stops it now.
  void attach(std::shared_ptr<Transfer> transfer) {
    bool closed;
    {
      std::lock_guard lk(mu_);
      transfer_ = transfer;
      closed = closed_;
    }
    if (closed && transfer) transfer->cancel();
  }

  void close() {
    std::shared_ptr<Transfer> transfer;
    {
      std::lock_guard lk(mu_);
      closed_ = true;
      transfer = transfer_;
    }
    if (transfer) transfer->cancel();
  }

  bool on_head(const HttpHead& head) {
    if (head.status >= 400 && head.status <= 599) {
      end();  // the body is not read
      return false;
    }
    return deliver(stream_open_event());
  }

  bool on_data(std::string_view piece) {
    events_.clear();
    bool within_bounds = parser_.feed(piece, events_);
    for (auto& e : events_)
      if (!deliver(stream_message_event(std::move(e.data)))) return false;
    if (!within_bounds) {
      end();
      return false;
    }
    return true;
  }

  // The body ended, broke off, or never came. A transfer cancelled by the
  // HTTP client stopping (the session going away) says nothing more.
  void on_done(const Status& status) {
    if (!status && status.error().code == kHttpCancelled) {
      std::lock_guard lk(mu_);
      closed_ = true;
      return;
    }
    end();
  }

 private:
  // Sends one event unless the stream is closed; false when it is closed or
  // the page has gone (which closes it without a further event).
  bool deliver(bj::value event) {
    std::lock_guard lk(mu_);
    if (closed_) return false;
    if (channel_->send(std::move(event))) return true;
    closed_ = true;
    return false;
  }

  // The one error event that ends a stream that is still open.
  void end() {
    std::lock_guard lk(mu_);
    if (closed_) return;
    closed_ = true;
    channel_->send(stream_error_event());
  }

  std::mutex mu_;
  bool closed_ = false;
  std::shared_ptr<platform::Channel> channel_;
  std::shared_ptr<Transfer> transfer_;
  // The HTTP client's thread only.
  SseParser parser_;
  std::vector<SseEvent> events_;
};

}  // namespace

bj::value stream_open_event() { return bj::object{{"kind", "open"}}; }

bj::value stream_message_event(std::string data) { return bj::object{{"kind", "message"}, {"data", std::move(data)}}; }

bj::value stream_error_event() { return bj::object{{"kind", "error"}}; }

Result<std::uint32_t> open_event_stream(std::shared_ptr<ApiSession> session, std::string_view path,
                                        std::shared_ptr<platform::Channel> channel) {
  auto address = api_url(*session->store, "/api" + std::string(path));
  if (!address) return std::unexpected(address.error());
  std::uint32_t id = session->next_stream_id.fetch_add(1);

  auto stream = std::make_shared<EventStream>(std::move(channel));
  {
    // The table holds the stream weakly: a stream that has ended is gone, and closing it does nothing.
    session->streams.with_lock([&](auto& streams) {
      streams.insert_or_assign(id, [weak = std::weak_ptr<EventStream>(stream)] {
        if (auto s = weak.lock()) s->close();
      });
    });
  }

  // No client header on this request: the client adds the user agent and the session cookie.
  HttpRequest request{
      .method = "GET", .url = address->href(), .headers = {{"accept", "text/event-stream"}}, .body = {}};
  TransferHandlers h;
  h.on_head = [stream](const HttpHead& head) { return stream->on_head(head); };
  h.on_data = [stream](std::string_view piece) { return stream->on_data(piece); };
  h.on_done = [stream](Status status) { stream->on_done(status); };
  stream->attach(session->stream_client.start(std::move(request), std::move(h)));
  return id;
}

void close_event_stream(ApiSession& session, std::uint32_t id) {
  // Taken out under the lock, called after it.
  auto abort = session.streams.with_lock([&](auto& streams) -> std::function<void()> {
    auto it = streams.find(id);
    if (it == streams.end()) return nullptr;
    auto taken = std::move(it->second);
    streams.erase(it);
    return taken;
  });
  if (abort) abort();
}

}  // namespace tovix::cloud
