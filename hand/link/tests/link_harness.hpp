#pragma once
// The device link in virtual time: one io_context run by the test thread, a
// ManualClock, scripted sockets and a scripted /auth/me. Nothing waits for
// real time: run() executes everything that is ready, advance() moves the
// clock and runs what woke up.
#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async_queue.hpp"
#include "core/clock.hpp"
#include "core/json.hpp"
#include "link/device_link.hpp"
#include "link_status_print.hpp"

namespace tovix::link::testing {

namespace bj = boost::json;
using namespace std::chrono_literals;

// Every snapshot the hand state emitted, in order.
class RecordingSink final : public HandStateSink {
 public:
  void emit_hand_state(const HandState& s) override { events.push_back(s); }
  std::vector<LinkStatus> statuses() const {
    std::vector<LinkStatus> out;
    for (const auto& s : events)
      if (s.status != LinkStatus::none && (out.empty() || out.back() != s.status)) out.push_back(s.status);
    return out;
  }
  std::vector<HandState> events;
};

// One scripted connection.
class FakeSocket final : public LinkSocket {
 public:
  explicit FakeSocket(asio::any_io_executor ex)
      : incoming_(std::make_shared<AsyncQueue<LinkRead>>(ex)),
        opening_(std::make_shared<AsyncQueue<OpenOutcome>>(ex)) {}

  asio::awaitable<OpenOutcome> open(HandshakeRequest r, std::chrono::milliseconds limit,
                                    std::function<void()> on_control) override {
    request = std::move(r);
    open_limit = limit;
    control = std::move(on_control);
    auto q = opening_;
    auto outcome = co_await q->pop();
    co_return outcome ? *outcome : OpenOutcome{OpenOutcome::Kind::failed, 0, "aborted"};
  }
  asio::awaitable<LinkRead> read() override {
    auto q = incoming_;
    auto r = co_await q->pop();
    co_return r ? std::move(*r) : LinkRead{.kind = LinkRead::Kind::error, .error = "aborted"};
  }
  asio::awaitable<Status> write_text(std::string text) override {
    if (aborted || fail_writes) co_return fail("write", "broken pipe");
    written.push_back(std::move(text));
    co_return Status{};
  }
  void abort() override {
    aborted = true;
    incoming_->close();
    opening_->close();
  }
  asio::awaitable<void> close_with(std::uint16_t code) override {
    closed_with = code;
    abort();
    co_return;
  }

  // Test side.
  void finish_open(OpenOutcome o) { opening_->push(std::move(o)); }
  void text(std::string data) { incoming_->push(LinkRead{.kind = LinkRead::Kind::message, .data = std::move(data)}); }
  void binary(std::string data) {
    incoming_->push(LinkRead{.kind = LinkRead::Kind::message, .binary = true, .data = std::move(data)});
  }
  void send(const bj::value& v) { text(json::write(v)); }
  void close(std::optional<std::uint16_t> code) {
    incoming_->push(LinkRead{.kind = LinkRead::Kind::close, .close_code = code});
  }
  void eof() { incoming_->push(LinkRead{.kind = LinkRead::Kind::eof}); }
  void error(std::string e) { incoming_->push(LinkRead{.kind = LinkRead::Kind::error, .error = std::move(e)}); }
  void ping_frame() {
    if (control) control();
  }
  // The written messages parsed, and those of one type.
  std::vector<bj::object> messages() const {
    std::vector<bj::object> out;
    for (const auto& w : written) out.push_back(json::parse(w)->as_object());
    return out;
  }
  std::vector<bj::object> of_type(std::string_view type) const {
    std::vector<bj::object> out;
    for (auto& m : messages())
      if (m.at("type").as_string() == type) out.push_back(m);
    return out;
  }

  HandshakeRequest request;
  std::chrono::milliseconds open_limit{};
  std::function<void()> control;
  std::vector<std::string> written;
  bool aborted = false;
  bool fail_writes = false;
  std::optional<std::uint16_t> closed_with;  // the close frame this side sent

 private:
  std::shared_ptr<AsyncQueue<LinkRead>> incoming_;
  std::shared_ptr<AsyncQueue<OpenOutcome>> opening_;
};

// Hands out fake sockets. With `auto_open` each opens at once with the next
// scripted outcome (open when none is left); without it a socket's opening
// waits for the test.
class FakeConnector final : public LinkConnector {
 public:
  std::shared_ptr<LinkSocket> create(asio::any_io_executor ex) override {
    auto s = std::make_shared<FakeSocket>(ex);
    sockets.push_back(s);
    if (auto_open) {
      OpenOutcome o{OpenOutcome::Kind::open, 101, {}};
      if (!script.empty()) {
        o = script.front();
        script.pop_front();
      }
      s->finish_open(o);
    }
    return s;
  }
  bool auto_open = true;
  std::deque<OpenOutcome> script;
  std::vector<std::shared_ptr<FakeSocket>> sockets;
};

inline OpenOutcome refused(int status) { return {OpenOutcome::Kind::refused, status, {}}; }
inline OpenOutcome failed(std::string e) { return {OpenOutcome::Kind::failed, 0, std::move(e)}; }
inline OpenOutcome timed_out() { return {OpenOutcome::Kind::timeout, 0, {}}; }

class LinkHarness {
 public:
  LinkHarness() {
    sink = std::make_shared<RecordingSink>();
    record = std::make_shared<HandRecord>(std::make_shared<HandStateRecord>(sink));
    token = std::make_shared<TokenWatch>(std::optional<std::string>("tok-1"));
    connector = std::make_shared<FakeConnector>();
    settings.server = "http://127.0.0.1:9";
    settings.hand_root = "/tmp";
    settings.lend_coder = false;
  }

  std::shared_ptr<DeviceLinkConfig> config() {
    auto cfg = std::make_shared<DeviceLinkConfig>();
    cfg->record = record;
    cfg->session.token = token;
    cfg->session.auth_me = [h = this] { return answer_auth(h); };
    cfg->session.user_agent = "Tovix-Linux/1.0.9";
    cfg->settings.snapshot = [h = this] { return h->settings; };
    cfg->settings.save_device = [h = this](const std::string& d) {
      h->settings.device = d;
      ++h->device_saves;
    };
    cfg->connector = connector;
    cfg->clock = &clock;
    if (calls) cfg->calls = calls;
    return cfg;
  }

  void start() {
    asio::co_spawn(io, hand_link_loop(config()), asio::detached);
    run();
  }
  void run() {
    io.restart();
    while (io.poll() > 0) {
    }
  }
  void advance(Clock::duration d) {
    clock.advance(d);
    run();
  }
  // Moves the clock in steps so that every timer on the way fires on time.
  void advance_in_steps(Clock::duration total, Clock::duration step = 1s) {
    for (Clock::duration done{}; done < total; done += step) advance(step);
  }
  HandState state() const { return record->state->snapshot(); }
  FakeSocket& socket(std::size_t i = SIZE_MAX) {
    EXPECT_FALSE(connector->sockets.empty());
    return *connector->sockets.at(i == SIZE_MAX ? connector->sockets.size() - 1 : i);
  }
  std::size_t attempts() const { return connector->sockets.size(); }
  void welcome(std::string prefix = "p/") {
    socket().send(bj::object{{"type", "welcome"}, {"prefix", prefix}});
    run();
  }
  void sign_out() {
    token->set_if_changed(std::nullopt);
    run();
  }
  void sign_in(std::string t) {
    token->set_if_changed(std::move(t));
    run();
  }

  asio::io_context io;  // first: everything below that waits on it goes before it
  ManualClock clock;
  std::shared_ptr<RecordingSink> sink;
  std::shared_ptr<HandRecord> record;
  std::shared_ptr<TokenWatch> token;
  std::shared_ptr<FakeConnector> connector;
  LinkSettings settings;
  int device_saves = 0;
  CallEntry calls;
  // /auth/me answers in order; when none is left: {"slug": "test"}.
  std::deque<Result<bj::value>> auth_answers;
  int auth_calls = 0;

 private:
  static asio::awaitable<Result<bj::value>> answer_auth(LinkHarness* h) {
    ++h->auth_calls;
    if (h->auth_answers.empty()) co_return bj::value(bj::object{{"slug", "test"}});
    auto a = std::move(h->auth_answers.front());
    h->auth_answers.pop_front();
    co_return a;
  }
};

}  // namespace tovix::link::testing
