#pragma once
// The program's HTTP client on libcurl. One transfer thread per engine drives
// every request of the clients that share it (curl multi interface); results
// reach coroutines through their executor, streamed bodies reach callbacks.
//
// Cookies are never handled by libcurl: each client asks its CookieStore for
// the Cookie header of a request and hands it every response's Set-Cookie
// values. Redirects are not followed (a 3xx answer is the answer). Plain
// http:// is sent only to loopback hosts.
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/url.hpp"

namespace tovix::cloud {

namespace asio = boost::asio;

using HttpHeader = std::pair<std::string, std::string>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute http(s) URL
  std::vector<HttpHeader> headers;
  std::string body;
};

struct HttpHead {
  int status = 0;
  std::vector<HttpHeader> headers;  // names in lower case, in the order received

  // The first value of a header (name in lower case), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
  std::vector<std::string> values(std::string_view name) const;
};

struct HttpResponse {
  HttpHead head;
  std::string body;
};

// Where a client takes the Cookie header of each request from and gives the
// Set-Cookie values of each response to. Both run on any thread.
class CookieStore {
 public:
  virtual ~CookieStore() = default;
  virtual std::optional<std::string> cookie_header(const url::Url& request_url) = 0;
  virtual void store_response_cookies(const std::vector<std::string>& set_cookie, const url::Url& response_url) = 0;
};

struct HttpClientOptions {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{15'000};
  std::optional<std::chrono::milliseconds> total_timeout;  // nullopt: a request may take as long as it takes
  std::shared_ptr<CookieStore> cookies;                    // may be null
};

// Error codes of failed transfers (Error::message is libcurl's text).
inline constexpr std::string_view kHttpTimeout = "timeout";      // connect or total time-out
inline constexpr std::string_view kHttpConnect = "connect";      // name lookup or connection failed
inline constexpr std::string_view kHttpTransport = "transport";  // anything else on the wire
inline constexpr std::string_view kHttpCancelled = "cancelled";
inline constexpr std::string_view kHttpRequest = "request";  // the request itself cannot be sent

// Callbacks of one streamed transfer. on_head and on_data run on the transfer
// thread; returning false ends the transfer there, as a success. on_done runs
// exactly once: on the transfer thread, or inside start() when the request
// cannot be sent at all.
struct TransferHandlers {
  std::function<bool(const HttpHead&)> on_head;
  std::function<bool(std::string_view)> on_data;
  std::function<void(Status)> on_done;
};

// A running transfer; cancel() ends it with kHttpCancelled (no-op once done).
class Transfer {
 public:
  virtual ~Transfer() = default;
  virtual void cancel() = 0;
};

// Lets a caller end a transfer it has not got yet: abort() cancels the
// transfer handed to running() (at once when that comes later) and every
// later one. Any thread.
class TransferAbort {
 public:
  void abort();
  bool aborted() const;
  void running(std::shared_ptr<Transfer> transfer);

 private:
  mutable std::mutex mu_;
  bool aborted_ = false;
  std::shared_ptr<Transfer> transfer_;
};

// The transfer thread with its curl multi handle.
class HttpEngine {
 public:
  static Result<std::shared_ptr<HttpEngine>> create();
  virtual ~HttpEngine() = default;

 protected:
  HttpEngine() = default;
  friend class HttpClient;
  virtual std::shared_ptr<Transfer> submit(HttpRequest request, const HttpClientOptions& options,
                                           TransferHandlers handlers) = 0;
};

struct FetchOptions {
  // Do not read the body of an answer outside 200..299 (the result has the head only).
  bool skip_error_body = false;
};

class HttpClient {
 public:
  HttpClient(std::shared_ptr<HttpEngine> engine, HttpClientOptions options);

  const HttpClientOptions& options() const { return options_; }

  // Starts a streamed transfer.
  std::shared_ptr<Transfer> start(HttpRequest request, TransferHandlers handlers) const;

  // The whole answer, delivered to `done` on the transfer thread.
  std::shared_ptr<Transfer> fetch(HttpRequest request, FetchOptions options,
                                  std::function<void(Result<HttpResponse>)> done) const;

  // The whole answer as an asynchronous operation: completes on the caller's
  // executor; a cancellation (e.g. the losing side of `a || b`) cancels the transfer.
  template <class Token>
  auto async_fetch(HttpRequest request, FetchOptions options, Token&& token) const {
    return asio::async_initiate<Token, void(Result<HttpResponse>)>(
        [this, options](auto handler, HttpRequest req) {
          // The cancellation hook goes in before the transfer starts: once
          // started, its answer may resume the caller and end the frame that
          // holds the slot on another thread before fetch() returns, so
          // nothing of the caller's is read after it.
          auto abort = std::make_shared<TransferAbort>();
          auto slot = asio::get_associated_cancellation_slot(handler);
          if (slot.is_connected()) slot.assign([abort](asio::cancellation_type) { abort->abort(); });
          auto work = asio::make_work_guard(asio::get_associated_executor(handler));
          using Handler = decltype(handler);
          auto shared = std::make_shared<std::pair<Handler, decltype(work)>>(std::move(handler), std::move(work));
          // The handle reaches the transfer only weakly: keeping it holds nothing alive.
          abort->running(fetch(std::move(req), options, [shared](Result<HttpResponse> r) {
            auto ex = shared->second.get_executor();
            asio::post(ex, [shared, r = std::move(r)]() mutable {
              auto h = std::move(shared->first);
              shared->second.reset();
              std::move(h)(std::move(r));
            });
          }));
        },
        token, std::move(request));
  }

 private:
  std::shared_ptr<HttpEngine> engine_;
  HttpClientOptions options_;
};

// Whether `host` (as the URL parser writes it) is this machine: localhost,
// 127.0.0.0/8 or [::1].
bool is_loopback_host(std::string_view host);

// Header names are tokens; values hold no control character but tab.
bool valid_header_name(std::string_view name);
bool valid_header_value(std::string_view value);

}  // namespace tovix::cloud
