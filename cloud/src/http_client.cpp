/*
 * Runs HTTP requests with libcurl's multi interface on one thread for each engine and reports them
 * through head, data and done handlers. The caller's thread checks a request and sets up its curl
 * handle, then queues it; the transfer thread takes the queue under a mutex, drives curl and ends
 * each transfer. Cancelling and stopping also just leave word under the mutex and wake that
 * thread. Handlers run on the transfer thread, except that a request refused before it is queued
 * reports its failure on the caller's thread. Above this sit a client that adds its options, a
 * fetch that collects the whole body, and an abort switch.
 */
#include <curl/curl.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "cloud/http.hpp"
#include "core/ascii.hpp"

namespace tovix::cloud {

namespace {

bool has_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  return std::ranges::any_of(headers, [&](const HttpHeader& h) { return ascii::iequals(h.first, name); });
}

// For logs: the address without query and fragment (they may carry tickets).
std::string loggable(const url::Url& u) { return u.origin() + u.path; }

class EngineCore;

// One request in flight. Owned by the engine while active; the caller holds
// a Transfer handle that only reaches it weakly.
struct TransferState {
  // This and the header list are owned here and freed in the destructor.
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  HttpRequest request;
  url::Url url;
  std::shared_ptr<CookieStore> cookies;
  TransferHandlers handlers;
  HttpHead head;
  // True from a status line to the blank line that ends its headers. Header lines seen outside
  // that span are trailers.
  bool in_head = false;
  bool stopped_by_us = false;  // a handler asked to end the transfer: a success
  // curl writes its message here, so the buffer has to live as long as the easy handle.
  char error[CURL_ERROR_SIZE] = {};

  ~TransferState() {
    // The handle goes first because it still refers to the header list.
    if (easy) curl_easy_cleanup(easy);
    if (header_list) curl_slist_free_all(header_list);
  }

  // Takes on_done out and drops all handlers before calling it, so a second finish does nothing
  // and whatever the other handlers captured is already released.
  void finish(Status status) {
    auto done = std::move(handlers.on_done);
    handlers = {};
    if (done) done(std::move(status));
  }

  // Called for each header line, status lines included.
  bool header_line(std::string_view line) {
    bool blank = line == "\r\n" || line == "\n";
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // Drops a piece that is empty but does not end the head; the code below can then rely on
    // line.front().
    if (line.empty() && !blank) return true;
    // Each status line starts a fresh head, so the headers of an interim 100 do not mix with those
    // of the 200 that follows.
    if (line.starts_with("HTTP/")) {
      head = {};
      in_head = true;
      auto sp = line.find(' ');
      int status = 0;
      if (sp != std::string_view::npos) {
        // In "HTTP/1.1 404 Not Found" the space is at 8, and the three characters from 9 are
        // "404". A line without a readable code leaves the status 0.
        auto code = line.substr(sp + 1, 3);
        std::from_chars(code.data(), code.data() + code.size(), status);
      }
      head.status = status;
      return true;
    }
    if (!in_head) return true;  // trailers after the body
    if (blank) {
      in_head = false;
      if (head.status < 200) return true;  // an interim answer; the real head follows
      // Cookies are stored before on_head runs, so they are kept even when that handler ends the
      // transfer.
      if (cookies) {
        auto set_cookie = head.values("set-cookie");
        if (!set_cookie.empty()) cookies->store_response_cookies(set_cookie, url);
      }
      if (handlers.on_head && !handlers.on_head(head)) {
        stopped_by_us = true;
        return false;
      }
      return true;
    }
    // A line that starts with a blank continues the header before it: "X-A: one" followed by "
    // two" gives "one two".
    if ((line.front() == ' ' || line.front() == '\t') && !head.headers.empty()) {
      head.headers.back().second += ' ';
      head.headers.back().second += ascii::trim_blanks(line);
      return true;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    // Names are stored in lower case, which lets HttpHead's lookups compare them exactly.
    head.headers.emplace_back(ascii::lowered(ascii::trim_blanks(line.substr(0, colon))),
                              std::string(ascii::trim_blanks(line.substr(colon + 1))));
    return true;
  }

  // Without a data handler the body is read and thrown away.
  bool data(std::string_view chunk) {
    if (handlers.on_data && !handlers.on_data(chunk)) {
      stopped_by_us = true;
      return false;
    }
    return true;
  }
};

// Returning 0 for a line that has bytes makes curl end the transfer with a write error, which
// curl_result turns into success when a handler asked for it.
size_t on_header(char* buffer, size_t size, size_t n, void* user) {
  auto* t = static_cast<TransferState*>(user);
  return t->header_line(std::string_view(buffer, size * n)) ? size * n : 0;
}

size_t on_write(char* buffer, size_t size, size_t n, void* user) {
  auto* t = static_cast<TransferState*>(user);
  return t->data(std::string_view(buffer, size * n)) ? size * n : 0;
}

Status curl_result(CURLcode code, const TransferState& t) {
  if (code == CURLE_OK) return {};
  if (t.stopped_by_us && (code == CURLE_WRITE_ERROR || code == CURLE_ABORTED_BY_CALLBACK)) return {};
  // curl may leave the buffer empty; the general text for the code stands in then.
  std::string text = t.error[0] ? std::string(t.error) : std::string(curl_easy_strerror(code));
  // A connection or read that the system timed out is a time-out too.
  long os_error = 0;
  if (curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &os_error) == CURLE_OK && os_error == ETIMEDOUT)
    return fail(std::string(kHttpTimeout), std::move(text));
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return fail(std::string(kHttpTimeout), std::move(text));
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return fail(std::string(kHttpConnect), std::move(text));
    default: return fail(std::string(kHttpTransport), std::move(text));
  }
}

class TransferHandle final : public Transfer {
 public:
  TransferHandle(std::weak_ptr<EngineCore> core, std::weak_ptr<TransferState> state)
      : core_(std::move(core)), state_(std::move(state)) {}
  void cancel() override;

 private:
  std::weak_ptr<EngineCore> core_;
  std::weak_ptr<TransferState> state_;
};

// The state of the transfer thread. The thread keeps it alive, so an engine
// released from inside a callback can stop without joining itself.
class EngineCore : public std::enable_shared_from_this<EngineCore> {
 public:
  EngineCore() : multi_(curl_multi_init()) {}
  ~EngineCore() {
    if (multi_) curl_multi_cleanup(multi_);
  }

  bool ok() const { return multi_ != nullptr; }

  // A transfer is either queued or finished as cancelled, so on_done runs in both cases. It is
  // called after the lock is released, because the handler may start another request and the mutex
  // is not recursive.
  void add(std::shared_ptr<TransferState> t) {
    bool queued = false;
    {
      std::lock_guard lk(mu_);
      if (!stopping_) {
        adds_.push_back(t);
        queued = true;
      }
    }
    if (!queued) {
      t->finish(fail(std::string(kHttpCancelled), "the HTTP client has stopped"));
      return;
    }
    // curl allows this call from other threads; it ends the wait in run so that the queue is read
    // at once.
    curl_multi_wakeup(multi_);
  }

  // Only queues the wish: the transfer thread alone touches active_, and on_done comes from there.
  // Holding the state keeps its curl handle from being freed and reused before the lookup.
  void cancel(std::shared_ptr<TransferState> t) {
    {
      std::lock_guard lk(mu_);
      cancels_.push_back(std::move(t));
    }
    curl_multi_wakeup(multi_);
  }

  void stop() {
    {
      std::lock_guard lk(mu_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
  }

  void run() {
    for (;;) {
      std::vector<std::shared_ptr<TransferState>> adds, cancels;
      bool stopping;
      {
        std::lock_guard lk(mu_);
        // Swapping the queues out lets the handlers below run without the lock, so they can call
        // add or cancel.
        adds.swap(adds_);
        cancels.swap(cancels_);
        stopping = stopping_;
      }
      for (auto& t : adds) {
        // add refuses new transfers once stopping_ is set, so this round sees the last ones
        // queued, and each still gets its on_done.
        if (stopping) {
          t->finish(fail(std::string(kHttpCancelled), "the HTTP client has stopped"));
          continue;
        }
        if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
          t->finish(fail(std::string(kHttpTransport), "the transfer could not be started"));
          continue;
        }
        active_.emplace(t->easy, t);
      }
      // Adds are handled before cancels, so a request cancelled right after its start is found
      // here. One that has already ended is no longer in active_ and is skipped.
      for (auto& t : cancels) {
        auto it = active_.find(t->easy);
        if (it == active_.end() || it->second != t) continue;
        end_transfer(it, fail(std::string(kHttpCancelled), "the request was cancelled"));
      }
      if (stopping) {
        while (!active_.empty())
          end_transfer(active_.begin(), fail(std::string(kHttpCancelled), "the HTTP client has stopped"));
        return;
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = active_.find(msg->easy_handle);
        if (it == active_.end()) continue;
        // Worked out before end_transfer, because the message is no longer valid once the handle
        // leaves the multi handle.
        auto status = curl_result(msg->data.result, *it->second);
        end_transfer(it, std::move(status));
      }
      // Waits up to a second for network activity or a wakeup. A wakeup sent before the wait
      // begins is not lost; it makes the wait return at once.
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

 private:
  using Active = std::unordered_map<CURL*, std::shared_ptr<TransferState>>;

  void end_transfer(Active::iterator it, Status status) {
    // This copy keeps the state alive after it leaves the map. The handle must also leave the
    // multi handle before the destructor may clean it up, and on_done runs last, so it can start
    // new requests freely.
    auto t = it->second;
    active_.erase(it);
    curl_multi_remove_handle(multi_, t->easy);
    if (status) {
      long code = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      spdlog::debug("http: {} {} -> {}", t->request.method, loggable(t->url), code);
    } else {
      spdlog::debug("http: {} {} failed: {}", t->request.method, loggable(t->url), status.error().message);
    }
    t->finish(std::move(status));
  }

  CURLM* multi_;
  std::mutex mu_;
  bool stopping_ = false;
  std::vector<std::shared_ptr<TransferState>> adds_;
  std::vector<std::shared_ptr<TransferState>> cancels_;
  Active active_;  // transfer thread only
};

// Does nothing once the engine or the transfer is gone, so a late cancel is harmless.
void TransferHandle::cancel() {
  auto core = core_.lock();
  auto state = state_.lock();
  if (core && state) core->cancel(std::move(state));
}

class CurlEngine final : public HttpEngine {
 public:
  explicit CurlEngine(std::shared_ptr<EngineCore> core) : core_(std::move(core)) {
    // The thread captures the core and not this object, so it does not depend on the engine's
    // lifetime.
    thread_ = std::thread([core = core_] { core->run(); });
  }

  ~CurlEngine() override {
    core_->stop();
    // The last reference can be dropped inside a handler, which puts this destructor on the
    // transfer thread. That thread is detached and leaves run on its next round. From another
    // thread, join waits until the remaining transfers have reported their cancellation.
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }

 protected:
  std::shared_ptr<Transfer> submit(HttpRequest request, const HttpClientOptions& options,
                                   TransferHandlers handlers) override;

 private:
  std::shared_ptr<EngineCore> core_;
  std::thread thread_;
};

// Builds the curl handle of a request; an error when it cannot be sent as asked.
Status prepare(TransferState& t, const HttpClientOptions& options) {
  // Everything is checked before a curl handle exists. A failure part way leaves what was made to
  // the destructor of t.
  auto parsed = url::parse(t.request.url);
  if (!parsed) return fail(std::string(kHttpRequest), fmt::format("not a URL: {}", parsed.error().message));
  t.url = std::move(*parsed);
  if (t.url.scheme != "http" && t.url.scheme != "https")
    return fail(std::string(kHttpRequest), fmt::format("unsupported scheme `{}`", t.url.scheme));
  if (t.url.scheme == "http" && !is_loopback_host(t.url.host.value_or("")))
    return fail(std::string(kHttpRequest), "plain http:// is used only for loopback addresses; use https://");
  // A method follows the same character rules as a header name, which keeps blanks and line breaks
  // out of the request line.
  if (t.request.method.empty() || !valid_header_name(t.request.method))
    return fail(std::string(kHttpRequest), "invalid request method");

  for (const auto& [name, value] : t.request.headers) {
    if (!valid_header_name(name)) return fail(std::string(kHttpRequest), "invalid header name");
    // The value is not named: it may be a secret.
    if (!valid_header_value(value))
      return fail(std::string(kHttpRequest), fmt::format("header `{}` has a value that cannot be sent", name));
  }

  auto append = [&t](const std::string& line) -> Status {
    // curl copies the line, so a temporary string will do. On failure it returns null and leaves
    // the old list as it was, so the list is replaced only after success.
    auto* next = curl_slist_append(t.header_list, line.c_str());
    if (!next) return fail(std::string(kHttpRequest), "out of memory");
    t.header_list = next;
    return {};
  };
  for (const auto& [name, value] : t.request.headers) {
    // "Name;" is curl's way of sending a header with an empty value.
    TOVIX_TRY(append(value.empty() ? name + ";" : name + ": " + value));
  }
  // A Cookie header set by the caller takes the place of the stored cookies.
  if (t.cookies && !has_header(t.request.headers, "cookie")) {
    if (auto cookie = t.cookies->cookie_header(t.url)) TOVIX_TRY(append("Cookie: " + *cookie));
  }
  TOVIX_TRY(append("Expect:"));  // no 100-continue round trip for larger bodies
  // These three methods send a body even when it is empty, so the request states a length of 0.
  bool has_body =
      !t.request.body.empty() || t.request.method == "POST" || t.request.method == "PUT" || t.request.method == "PATCH";
  // A name with nothing after the colon removes a header; otherwise curl would label the body as
  // form data.
  if (has_body && !has_header(t.request.headers, "content-type")) TOVIX_TRY(append("Content-Type:"));

  t.easy = curl_easy_init();
  if (!t.easy) return fail(std::string(kHttpRequest), "the transfer could not be created");
  CURL* e = t.easy;
  auto href = t.url.href();
  // curl copies string options, so href may end with this function. Redirects are not turned on,
  // so a 3xx answer reaches the caller as it is.
  curl_easy_setopt(e, CURLOPT_URL, href.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for time-outs, which does not suit a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
  // Keeps a proxy's answer to CONNECT away from header_line, which would take it for the server's
  // head.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(options.connect_timeout.count()));
  // Without a total time-out a transfer may run as long as it needs; only connecting is limited.
  if (options.total_timeout) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(options.total_timeout->count()));
  if (!options.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  // curl keeps this raw address, so the state must not move or die while the transfer runs. The
  // shared pointer in active_ sees to that.
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);

  const auto& method = t.request.method;
  if (method == "HEAD") {
    // Tells curl not to wait for a body, which a HEAD answer lacks even when it states a length.
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (has_body) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.request.body.size()));
    // curl does not copy this data: the body must stay unchanged in the state until the transfer
    // ends. The size is given separately because the body may contain zero bytes. The option also
    // selects POST, so PUT and the others only replace the method's name.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.request.body.data());
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  return {};
}

std::shared_ptr<Transfer> CurlEngine::submit(HttpRequest request, const HttpClientOptions& options,
                                             TransferHandlers handlers) {
  auto t = std::make_shared<TransferState>();
  t->request = std::move(request);
  t->cookies = options.cookies;
  t->handlers = std::move(handlers);
  auto handle = std::make_shared<TransferHandle>(core_, t);
  // When preparing fails, on_done runs before submit returns. Callers must not hold a lock that
  // their handler takes.
  if (auto ready = prepare(*t, options); !ready) {
    t->finish(std::unexpected(ready.error()));
    return handle;
  }
  core_->add(std::move(t));
  return handle;
}

}  // namespace

// Returns the first match. The comparison is exact and stored names are in lower case, so the name
// must be given in lower case too.
std::optional<std::string> HttpHead::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return std::nullopt;
}

std::vector<std::string> HttpHead::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers)
    if (n == name) out.push_back(v);
  return out;
}

Result<std::shared_ptr<HttpEngine>> HttpEngine::create() {
  // A static local is initialised once, even when several threads call create, and later calls see
  // the same result.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return fail("http_client", curl_easy_strerror(global));
  auto core = std::make_shared<EngineCore>();
  if (!core->ok()) return fail("http_client", "curl multi handle could not be created");
  return std::shared_ptr<HttpEngine>(std::make_shared<CurlEngine>(std::move(core)));
}

HttpClient::HttpClient(std::shared_ptr<HttpEngine> engine, HttpClientOptions options)
    : engine_(std::move(engine)), options_(std::move(options)) {}

// May come before or after running. If it comes first, the flag makes running cancel the transfer
// as soon as it is handed over. The cancel is made outside the lock.
void TransferAbort::abort() {
  std::shared_ptr<Transfer> t;
  {
    std::lock_guard lk(mu_);
    aborted_ = true;
    t = transfer_;
  }
  if (t) t->cancel();
}

bool TransferAbort::aborted() const {
  std::lock_guard lk(mu_);
  return aborted_;
}

// Storing the transfer and reading the flag under one lock leaves no gap in which an abort could
// be missed by both sides.
void TransferAbort::running(std::shared_ptr<Transfer> transfer) {
  bool cancel_now = false;
  {
    std::lock_guard lk(mu_);
    transfer_ = transfer;
    cancel_now = aborted_;
  }
  if (cancel_now && transfer) transfer->cancel();
}

std::shared_ptr<Transfer> HttpClient::start(HttpRequest request, TransferHandlers handlers) const {
  return engine_->submit(std::move(request), options_, std::move(handlers));
}

std::shared_ptr<Transfer> HttpClient::fetch(HttpRequest request, FetchOptions options,
                                            std::function<void(Result<HttpResponse>)> done) const {
  struct Collect {
    HttpResponse response;
    std::function<void(Result<HttpResponse>)> done;
  };
  auto c = std::make_shared<Collect>();
  c->done = std::move(done);
  TransferHandlers h;
  h.on_head = [c, options](const HttpHead& head) {
    c->response.head = head;
    // Returning false ends the transfer after the head. That counts as success, so done gets a
    // response with the error status and an empty body.
    return !(options.skip_error_body && (head.status < 200 || head.status > 299));
  };
  h.on_data = [c](std::string_view chunk) {
    c->response.body.append(chunk);
    return true;
  };
  h.on_done = [c](Status s) {
    if (!s)
      c->done(std::unexpected(std::move(s).error()));
    else
      c->done(std::move(c->response));
  };
  return start(std::move(request), std::move(h));
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  std::size_t pos = 0;
  // The bound includes the end of the text, so "127.0.0.1." yields an empty fifth part and is
  // refused.
  while (pos <= host.size()) {
    auto dot = host.find('.', pos);
    auto part = host.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc{} || end != part.data() + part.size() || value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return parts == 4;
}

bool valid_header_name(std::string_view name) {
  // The punctuation that HTTP allows in a token; blanks, colons and control characters are not
  // among it.
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::ranges::all_of(name, [](unsigned char c) {
    return ascii::is_alnum(c) || extra.find(char(c)) != std::string_view::npos;
  });
}

// Line breaks are refused, so a value cannot begin another header line. Bytes from 0x80 up pass,
// and so does an empty value, which prepare sends in curl's special form.
bool valid_header_value(std::string_view value) {
  return std::ranges::all_of(value, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); });
}

}  // namespace tovix::cloud
