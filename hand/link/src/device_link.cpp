// The device link's loop and cycles.
//
// Everything of one cycle runs on the executor the loop was started on (a
// strand in the program). The cycle's own coroutine only ever waits for its
// event queue; every other wait (opening the connection, sending the hello,
// reading, writing, the ping ticks, the back-off and the end of the cycle
// through the session watch or the restart notification) is a small task of
// its own that posts what happened into that queue, tagged with the attempt
// it belongs to. Events of an earlier attempt are ignored, so nothing of a
// dropped connection can act on a newer one.
//
// The one exception is a call: the reader hands it to the call entry itself,
// while the connection it came on is still the live one, so that a call the
// runner answers at once goes out without waiting for the cycle's turn; and
// its result, queued on the strand, wakes the writer in place.
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <system_error>
#include <variant>

#include "cloud/http.hpp"
#include "cloud/session.hpp"
#include "core/async_queue.hpp"
#include "core/fs.hpp"
#include "core/utf8.hpp"
#include "handlib/code_task.hpp"
#include "link/device_link.hpp"
#include "link/hand_tools.hpp"
#include "link/link_hello.hpp"
#include "link/link_message.hpp"

namespace tovix::link {

namespace bj = boost::json;
namespace fs = std::filesystem;
using Millis = std::chrono::milliseconds;

namespace {

// ---- events of one cycle ----

struct StopEvent {};
struct OpenedEvent {
  std::uint64_t attempt;
  OpenOutcome outcome;
};
struct HelloSentEvent {
  std::uint64_t attempt;
  Status status;
};
struct WaitedEvent {
  std::uint64_t attempt;
};
struct TickEvent {
  std::uint64_t attempt;
};
struct ControlEvent {
  std::uint64_t attempt;
};
struct ReadEvent {
  std::uint64_t attempt;
  LinkRead read;
  LinkMessage message;  // a message read: what it says (a call the reader took: ignored)
};
struct WriterEndedEvent {
  std::uint64_t attempt;
};
using Event = std::variant<StopEvent, OpenedEvent, HelloSentEvent, WaitedEvent, TickEvent, ControlEvent, ReadEvent,
                           WriterEndedEvent>;
using Events = AsyncQueue<Event>;
using Config = std::shared_ptr<const DeviceLinkConfig>;

class Outgoing;

// The writers waiting on outgoing queues of one execution context. A waiting
// writer's wake-up is held by its queue, and the writer holds the queue; when
// the context shuts down with a queue never closed, the wake-ups are dropped
// here, which ends the writers and with them the queues.
class OutgoingWaits final : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;
  explicit OutgoingWaits(asio::execution_context& ctx) : asio::execution_context::service(ctx) {}
  void add(Outgoing* q) {
    std::lock_guard lk(mu_);
    queues_.push_back(q);
  }
  void remove(Outgoing* q) {
    std::lock_guard lk(mu_);
    std::erase(queues_, q);
  }

 private:
  void shutdown() override;
  std::mutex mu_;
  std::vector<Outgoing*> queues_;
};

asio::execution_context::id OutgoingWaits::id;

// The outgoing messages of one connection: any number of producers on any
// thread, one consumer, the writer. A push made on the writer's executor
// (the link's strand) resumes a waiting writer at once, in place, rather
// than posting its wake-up; a push from another thread posts it. Closing
// drops what is still queued; later pushes fail and pop() gives nothing.
class Outgoing {
 public:
  using Waiter = std::function<void()>;

  explicit Outgoing(asio::any_io_executor ex)
      : ex_(std::move(ex)), waits_(asio::use_service<OutgoingWaits>(asio::query(ex_, asio::execution::context))) {
    waits_.add(this);
  }
  ~Outgoing() { waits_.remove(this); }
  Outgoing(const Outgoing&) = delete;
  Outgoing& operator=(const Outgoing&) = delete;

  bool push(bj::value message) {
    Waiter waiter;
    {
      std::lock_guard lk(mu_);
      if (closed_) return false;
      items_.push_back(std::move(message));
      waiter = std::exchange(waiter_, nullptr);
    }
    wake(std::move(waiter));
    return true;
  }

  void close() {
    Waiter waiter;
    {
      std::lock_guard lk(mu_);
      closed_ = true;
      items_.clear();
      waiter = std::exchange(waiter_, nullptr);
    }
    wake(std::move(waiter));
  }

  // The next message; nothing once the queue is closed.
  asio::awaitable<std::optional<bj::value>> pop() {
    for (;;) {
      {
        std::lock_guard lk(mu_);
        if (closed_) co_return std::nullopt;
        if (!items_.empty()) {
          std::optional<bj::value> item(std::move(items_.front()));
          items_.pop_front();
          co_return item;
        }
      }
      co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
          [this](auto handler) {
            std::unique_lock lk(mu_);
            if (closed_ || !items_.empty()) {
              // Something came between the check and the wait.
              lk.unlock();
              asio::post(ex_, std::move(handler));
              return;
            }
            waiter_ = [h = std::make_shared<decltype(handler)>(std::move(handler))] { (*h)(); };
          },
          asio::use_awaitable);
    }
  }

  // The waiting writer's wake-up, taken away unrun.
  Waiter take_waiter() {
    std::lock_guard lk(mu_);
    return std::exchange(waiter_, nullptr);
  }

 private:
  // dispatch runs the wake-up in place when this thread runs the executor.
  void wake(Waiter waiter) {
    if (waiter) asio::dispatch(ex_, std::move(waiter));
  }

  asio::any_io_executor ex_;
  OutgoingWaits& waits_;
  std::mutex mu_;
  std::deque<bj::value> items_;
  bool closed_ = false;
  Waiter waiter_;
};

void OutgoingWaits::shutdown() {
  std::vector<Outgoing::Waiter> dropped;
  {
    std::lock_guard lk(mu_);
    for (Outgoing* q : queues_)
      if (auto w = q->take_waiter()) dropped.push_back(std::move(w));
  }
  // Dropping a wake-up ends its writer, which may end its queue (and remove it above).
  dropped.clear();
}

// A task that can be told to stop; it keeps the signal alive while it runs.
struct Stoppable {
  asio::cancellation_signal signal;
  bool stopped = false;
  void stop() {
    if (stopped) return;
    stopped = true;
    signal.emit(asio::cancellation_type::terminal);
  }
};

template <class Task>
void spawn(asio::any_io_executor ex, Task task) {
  asio::co_spawn(ex, std::move(task), asio::detached);
}

template <class Task>
void spawn_stoppable(asio::any_io_executor ex, const std::shared_ptr<Stoppable>& s, Task task) {
  asio::co_spawn(ex, std::move(task), asio::bind_cancellation_slot(s->signal.slot(), asio::detached));
}

// ---- the small tasks ----

asio::awaitable<void> stop_task(Config cfg, std::uint64_t token_seen, std::uint64_t restart_seen,
                                std::uint64_t quit_seen, std::shared_ptr<Events> events) {
  using namespace asio::experimental::awaitable_operators;
  co_await (cfg->session.token->changed(token_seen) || cfg->record->restart.watch().changed(restart_seen) ||
            cfg->record->quit.watch().changed(quit_seen));
  events->push(StopEvent{});
}

asio::awaitable<void> open_task(std::shared_ptr<LinkSocket> socket, HandshakeRequest request, Millis limit,
                                std::shared_ptr<Events> events, std::uint64_t attempt) {
  auto on_control = [events, attempt] { events->push(ControlEvent{attempt}); };
  OpenOutcome outcome = co_await socket->open(std::move(request), limit, std::move(on_control));
  events->push(OpenedEvent{attempt, std::move(outcome)});
}

asio::awaitable<void> hello_task(std::shared_ptr<LinkSocket> socket, std::string text, std::shared_ptr<Events> events,
                                 std::uint64_t attempt) {
  Status st = co_await socket->write_text(std::move(text));
  events->push(HelloSentEvent{attempt, std::move(st)});
}

// Takes a call message of the live connection.
using CallTaker = std::function<void(bj::value call)>;

// Reads until the reading side ends. A call is handed to `take_call` at once
// while the connection is live; the cycle still gets every read as an event
// (a message read keeps the connection alive).
asio::awaitable<void> reader_task(std::shared_ptr<LinkSocket> socket, std::shared_ptr<const bool> live,
                                  CallTaker take_call, std::shared_ptr<Events> events, std::uint64_t attempt) {
  for (;;) {
    LinkRead r = co_await socket->read();
    bool more = r.kind == LinkRead::Kind::message;
    LinkMessage m;
    if (more) {
      m = read_link_message(r.data);
      r.data.clear();
      if (m.kind == LinkMessage::Kind::call) {
        if (*live) take_call(std::move(m.value));
        m = LinkMessage{};
      }
    }
    events->push(ReadEvent{attempt, std::move(r), std::move(m)});
    if (!more) co_return;
  }
}

// One per connection: takes the outgoing queue's messages in order and writes
// each as one text message; ends when the queue closes or a write fails, and
// closes the queue so that later sends fail.
asio::awaitable<void> link_writer_task(std::shared_ptr<LinkSocket> socket, std::shared_ptr<Outgoing> out,
                                       std::shared_ptr<Events> events, std::uint64_t attempt) {
  for (;;) {
    auto message = co_await out->pop();
    if (!message) break;
    Status st = co_await socket->write_text(handlib::json_to_text(*message));
    if (!st) break;
  }
  out->close();
  events->push(WriterEndedEvent{attempt});
}

// Ticks every period from the opening on; a late wake-up delivers the missed
// ticks at once.
asio::awaitable<void> ticker_task(Config cfg, std::shared_ptr<Stoppable> self, std::shared_ptr<Events> events,
                                  std::uint64_t attempt) {
  Clock& clock = *cfg->clock;
  const auto period = std::max<Clock::duration>(cfg->timings.ping_period, std::chrono::milliseconds(1));
  auto next = clock.now() + period;
  for (;;) {
    auto now = clock.now();
    if (next > now) co_await clock.async_sleep(next - now);
    if (self->stopped) co_return;
    now = clock.now();
    for (; next <= now; next += period) events->push(TickEvent{attempt});
  }
}

asio::awaitable<void> sleep_task(Config cfg, std::shared_ptr<Stoppable> self, Millis wait,
                                 std::shared_ptr<Events> events, std::uint64_t attempt) {
  co_await cfg->clock->async_sleep(wait);
  if (!self->stopped) events->push(WaitedEvent{attempt});
}

// Every change of the hand state the link makes; a new status or detail is
// also logged.
void update_state(HandStateRecord& record, const std::function<void(HandState&)>& change) {
  std::string line;
  record.update([&](HandState& s) {
    auto before = std::pair(s.status, s.detail);
    change(s);
    if (std::pair(s.status, s.detail) != before)
      line = s.detail.empty() ? std::string(to_text(s.status)) : fmt::format("{}: {}", to_text(s.status), s.detail);
  });
  if (!line.empty()) spdlog::info("device link: {}", line);
}

std::uint64_t attempt_of(const Event& e) {
  return std::visit(
      [](const auto& ev) -> std::uint64_t {
        if constexpr (std::is_same_v<std::decay_t<decltype(ev)>, StopEvent>)
          return 0;
        else
          return ev.attempt;
      },
      e);
}

// ---- the Hand of a cycle ----

fs::path allowed_root(const std::string& text) {
  fs::path p = handlib::expand_home(text).value_or(fs::path(text));
  if (auto n = handlib::normalize_path(p)) return *n;
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? p : a;
}

std::vector<fs::path> skills_folders(const std::string& setting) {
  fs::path folder;
  if (!utf8::trim(setting).empty()) {
    folder = setting;
  } else {
    auto home = home_folder();
    if (!home) return {};
    folder = *home / ".claude" / "skills";
  }
  std::error_code ec;
  fs::path expanded = handlib::expand_home(folder.string()).value_or(folder);
  if (!fs::is_directory(expanded, ec)) return {};
  return {folder};
}

std::shared_ptr<handlib::Hand> build_hand(const DeviceLinkConfig& cfg, const LinkSettings& s,
                                          const std::string& device) {
  auto h = std::make_shared<handlib::Hand>();
  h->root = allowed_root(s.hand_root);
  h->device = device;
  h->name = std::string(utf8::first(device_display_name(), kMaxNameChars));
  h->kind = "linux";
  h->skills_folders = skills_folders(s.skills_dir);
  if (s.lend_coder) {
    h->print_agent_argv = handlib::find_print_agent_argv();
    h->acp_agent_argv = handlib::find_acp_agent_argv();
  }
  h->ask_timeout = handlib::ask_timeout_from_env();
  install_runner_checks(*h);  // the runner's approval gate and the write-path danger test
  h->opener = cfg.opener;
  return h;
}

// Senders reach the queue weakly: the queue lives only as long as its
// connection, whoever still holds a sender (a Hand kept by the program, a
// call still running).
bool send_to(const std::weak_ptr<Outgoing>& weak, bj::value message) {
  auto out = weak.lock();
  return out && out->push(std::move(message));
}

// A call's way back: one answer, into the queue of the connection the call came on.
handlib::LinkSender reply_sender(const std::shared_ptr<Outgoing>& out) {
  auto used = std::make_shared<std::atomic<bool>>(false);
  return [weak = std::weak_ptr<Outgoing>(out), used](bj::value message) {
    if (used->exchange(true)) return false;
    return send_to(weak, std::move(message));
  };
}

handlib::LinkSender queue_sender(const std::shared_ptr<Outgoing>& out) {
  return [weak = std::weak_ptr<Outgoing>(out)](bj::value message) { return send_to(weak, std::move(message)); };
}

// ---- one cycle ----

class Cycle {
 public:
  Cycle(Config cfg, std::string token, asio::any_io_executor ex)
      : cfg_(std::move(cfg)),
        token_(std::move(token)),
        ex_(std::move(ex)),
        events_(std::make_shared<Events>(ex_)),
        backoff_(cfg_->timings.first_backoff, cfg_->timings.max_backoff) {}

  asio::awaitable<void> run(std::uint64_t token_seen, std::uint64_t restart_seen, std::uint64_t quit_seen) {
    spawn(ex_, stop_task(cfg_, token_seen, restart_seen, quit_seen, events_));
    set_up();
    for (;;) {
      ++attempt_;
      Ending end = co_await attempt();
      if (end.kind == Ending::Kind::stop) co_return;
      if (end.kind == Ending::Kind::fixed) {
        update([&](HandState& s) {
          s.status = end.status;
          s.detail = end.text;
          s.prefix.clear();
        });
        while (!std::holds_alternative<StopEvent>(co_await next())) {
        }
        co_return;
      }
      Millis wait = backoff_.take();
      update([&](HandState& s) {
        s.status = LinkStatus::offline;
        s.detail = reconnect_detail(end.text, wait);
        s.prefix.clear();
      });
      auto sleeper = std::make_shared<Stoppable>();
      spawn_stoppable(ex_, sleeper, sleep_task(cfg_, sleeper, wait, events_, attempt_));
      if (!co_await wait_for<WaitedEvent>()) {
        sleeper->stop();
        co_return;
      }
    }
  }

 private:
  struct Ending {
    enum class Kind { retry, fixed, stop };
    Kind kind;
    LinkStatus status;
    std::string text;  // retry: the cause; fixed: the detail
  };
  static Ending retry(std::string cause) { return {Ending::Kind::retry, LinkStatus::offline, std::move(cause)}; }
  static Ending from_rule(CloseRule r) {
    return {r.retry ? Ending::Kind::retry : Ending::Kind::fixed, r.status, std::move(r.text)};
  }
  static Ending stopped() { return {Ending::Kind::stop, LinkStatus::none, {}}; }

  struct Connection {
    std::shared_ptr<LinkSocket> socket;
    std::shared_ptr<Outgoing> out;
    std::shared_ptr<Stoppable> ticker;
    // Until the connection is dropped: the reader hands calls over.
    std::shared_ptr<bool> live = std::make_shared<bool>(true);
    void drop() {
      *live = false;
      if (out) out->close();
      if (ticker) ticker->stop();
      socket->abort();
    }
    // The program quits: the cloud is told so with a close frame.
    asio::awaitable<void> go_away() {
      *live = false;
      if (out) out->close();
      if (ticker) ticker->stop();
      co_await socket->close_with(kCloseGoingAway);
    }
  };

  void update(const std::function<void(HandState&)>& change) { update_state(*cfg_->record->state, change); }

  asio::awaitable<Event> next() {
    auto e = co_await events_->pop();
    co_return e ? std::move(*e) : Event(StopEvent{});
  }

  // The event of kind E of this attempt; nothing when the cycle is to end.
  // Events of other kinds or of earlier attempts are passed over.
  template <class E>
  asio::awaitable<std::optional<E>> wait_for() {
    for (;;) {
      Event e = co_await next();
      if (std::holds_alternative<StopEvent>(e)) co_return std::nullopt;
      if (auto* got = std::get_if<E>(&e); got && got->attempt == attempt_) co_return std::move(*got);
    }
  }

  void set_up() {
    LinkSettings s = cfg_->settings.snapshot();
    std::string device = s.device;
    if (device.empty()) {
      device = new_device_id();
      if (cfg_->settings.save_device) cfg_->settings.save_device(device);
    }
    hand_ = build_hand(*cfg_, s, device);
    cfg_->record->set_current_hand(hand_);
    std::string coder;
    if (hand_->acp_agent_argv)
      coder = hand_->acp_agent_argv->front();
    else if (hand_->print_agent_argv)
      coder = hand_->print_agent_argv->front();
    update([&](HandState& st) {
      st.coder = coder;
      st.device = device;
    });
    address_ = hands_address(s.server);
  }

  std::vector<std::pair<std::string, std::string>> handshake_headers() const {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string cookie = fmt::format("{}={}", cloud::kSessionCookieName, token_);
    if (cloud::valid_header_value(cookie)) headers.emplace_back("Cookie", std::move(cookie));
    if (cloud::valid_header_value(cfg_->session.user_agent))
      headers.emplace_back("User-Agent", cfg_->session.user_agent);
    return headers;
  }

  // One connection attempt, from "connecting" to whatever ends it.
  asio::awaitable<Ending> attempt() {
    update([](HandState& s) {
      s.status = LinkStatus::connecting;
      s.detail.clear();
    });
    auto address = parse_link_address(address_);
    if (!address)
      co_return Ending{Ending::Kind::fixed, LinkStatus::offline, fmt::format("地址不对：{}", address.error().message)};

    Connection conn{cfg_->connector->create(ex_), nullptr, nullptr};
    spawn(ex_, open_task(conn.socket, HandshakeRequest{*address, handshake_headers()}, cfg_->timings.connect_timeout,
                         events_, attempt_));
    auto open_event = co_await wait_for<OpenedEvent>();
    if (!open_event) {
      conn.drop();
      co_return stopped();
    }
    const OpenOutcome& opened = open_event->outcome;
    switch (opened.kind) {
      case OpenOutcome::Kind::timeout: conn.drop(); co_return retry("连不上（超时）");
      case OpenOutcome::Kind::refused: conn.drop(); co_return from_rule(handshake_refusal(opened.status));
      case OpenOutcome::Kind::failed: conn.drop(); co_return retry(fmt::format("连不上（{}）", opened.error));
      case OpenOutcome::Kind::open: break;
    }

    std::string hello = handlib::json_to_text(build_hello_message(*hand_, cfg_->hello));
    spawn(ex_, hello_task(conn.socket, std::move(hello), events_, attempt_));
    auto hello_sent = co_await wait_for<HelloSentEvent>();
    if (!hello_sent) {
      conn.drop();
      co_return stopped();
    }
    if (!hello_sent->status) {
      conn.drop();
      co_return retry("断了");
    }

    conn.out = std::make_shared<Outgoing>(ex_);
    spawn(ex_, link_writer_task(conn.socket, conn.out, events_, attempt_));
    hand_->link_slot.set(queue_sender(conn.out));
    conn.ticker = std::make_shared<Stoppable>();
    spawn_stoppable(ex_, conn.ticker, ticker_task(cfg_, conn.ticker, events_, attempt_));
    spawn(ex_, reader_task(conn.socket, conn.live, call_taker(conn.out), events_, attempt_));
    Clock& clock = *cfg_->clock;
    auto last_received = clock.now();

    for (;;) {
      Event e = co_await next();
      if (std::holds_alternative<StopEvent>(e)) {
        if (cfg_->record->quit.raised()) co_await conn.go_away();
        conn.drop();
        co_return stopped();
      }
      if (attempt_of(e) != attempt_) continue;
      if (std::holds_alternative<TickEvent>(e)) {
        if (clock.now() - last_received > cfg_->timings.silence_limit) {
          conn.drop();
          co_return retry("心跳断了");
        }
        conn.out->push(bj::object{{"type", "ping"}});
      } else if (std::holds_alternative<WriterEndedEvent>(e)) {
        conn.drop();
        co_return retry("断了");
      } else if (std::holds_alternative<ControlEvent>(e)) {
        last_received = clock.now();
      } else if (auto* r = std::get_if<ReadEvent>(&e)) {
        switch (r->read.kind) {
          case LinkRead::Kind::message:
            last_received = clock.now();
            take_message(std::move(r->message));
            break;
          case LinkRead::Kind::close: conn.drop(); co_return from_rule(hand_link_close_codes(r->read.close_code));
          case LinkRead::Kind::eof: conn.drop(); co_return retry("断了");
          case LinkRead::Kind::error: conn.drop(); co_return retry(fmt::format("断了（{}）", r->read.error));
        }
      }
    }
  }

  // Every call goes to the call entry with its own way back into `out`.
  CallTaker call_taker(const std::shared_ptr<Outgoing>& out) const {
    return [calls = cfg_->calls, hand = hand_, weak = std::weak_ptr<Outgoing>(out)](bj::value call) {
      calls(hand, std::move(call), reply_sender(weak.lock()));
    };
  }

  // A text or binary message other than a call: JSON with a string "type", else ignored.
  void take_message(LinkMessage m) {
    switch (m.kind) {
      case LinkMessage::Kind::ignored:
      case LinkMessage::Kind::call: break;
      case LinkMessage::Kind::answer: handlib::hand_deliver_answer(*hand_, m.value); break;
      case LinkMessage::Kind::welcome:
        backoff_.reset();
        update([&](HandState& s) {
          s.status = LinkStatus::online;
          s.detail.clear();
          s.prefix = m.prefix;
        });
        break;
    }
  }

  Config cfg_;
  std::string token_;
  asio::any_io_executor ex_;
  std::shared_ptr<Events> events_;
  Backoff backoff_;
  std::shared_ptr<handlib::Hand> hand_;
  std::string address_;
  std::uint64_t attempt_ = 0;
};

// GET /auth/me until it names an account: the slug, or nothing after the last attempt.
asio::awaitable<std::optional<std::string>> confirm_account(Config cfg) {
  for (int i = 1; i <= cfg->timings.auth_attempts; ++i) {
    auto me = co_await cfg->session.auth_me();
    if (me && me->is_object())
      if (const bj::value* slug = me->as_object().if_contains("slug");
          slug && slug->is_string() && !slug->get_string().empty())
        co_return std::string(slug->get_string());
    if (!me) spdlog::info("device link: /auth/me failed ({})", me.error().message);
    if (i < cfg->timings.auth_attempts) co_await cfg->clock->async_sleep(cfg->timings.auth_retry);
  }
  co_return std::nullopt;
}

asio::awaitable<void> link_loop(std::shared_ptr<const DeviceLinkConfig> cfg) {
  using namespace asio::experimental::awaitable_operators;
  HandRecord& rec = *cfg->record;
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    auto quit = rec.quit.watch().get();
    if (quit.value) co_return;
    std::uint64_t restart_seen = rec.restart.watch().get().generation;
    auto session = cfg->session.token->get();
    if (!session.value) {
      update_state(*rec.state, [](HandState& s) {
        s.status = LinkStatus::signed_out;
        s.detail.clear();
        s.prefix.clear();
      });
      co_await (cfg->session.token->changed(session.generation) || rec.restart.watch().changed(restart_seen) ||
                rec.quit.watch().changed(quit.generation));
      continue;
    }
    const std::string token = *session.value;

    auto slug = co_await confirm_account(cfg);
    rec.change_account([&](std::optional<std::pair<std::string, std::string>>& slot) {
      if (slug) {
        if (!slot || slot->second != *slug) rec.screen_flag->exchange(true);
        slot = std::make_pair(token, *slug);
      } else if (slot && slot->first != token) {
        slot.reset();
        rec.screen_flag->exchange(true);
      }
    });
    auto slot = rec.account();
    std::string root = cfg->settings.snapshot().hand_root;
    update_state(*rec.state, [&](HandState& s) {
      s.account = slot ? slot->second : std::string();
      s.root = root;
    });

    Cycle cycle(cfg, token, ex);
    co_await cycle.run(session.generation, restart_seen, quit.generation);
  }
}

}  // namespace

asio::awaitable<void> hand_link_loop(std::shared_ptr<const DeviceLinkConfig> cfg) {
  // One strand for the whole link, whatever executor the caller runs on.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto record = cfg->record;
  record->quit.loop_started();
  // Told in every case, also when the loop ends with an exception.
  struct Ended {
    HandRecord& rec;
    ~Ended() { rec.quit.loop_ended(); }
  } ended{*record};
  co_await asio::co_spawn(strand, link_loop(std::move(cfg)), asio::use_awaitable);
  spdlog::info("device link: ended for the quit");
}

void LinkQuit::loop_started() {
  std::lock_guard lk(mu_);
  ++loops_;
}

void LinkQuit::loop_ended() {
  {
    std::lock_guard lk(mu_);
    --loops_;
  }
  cv_.notify_all();
}

bool LinkQuit::wait_ended(std::chrono::milliseconds limit) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, limit, [this] { return loops_ <= 0; });
}

}  // namespace tovix::link
